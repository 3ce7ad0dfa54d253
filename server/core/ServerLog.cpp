#include "server/core/ServerLog.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace ds::server {

void TServerLog::Info(const std::string& line) {
  if (FVerbose) Write("info", line);
}
void TServerLog::Warn(const std::string& line) { Write("warn", line); }
void TServerLog::Error(const std::string& line) { Write("error", line); }

void TServerLog::Write(const char* level, const std::string& line) {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  std::lock_guard lock(FMutex);
  std::fprintf(stderr, "%s %s %s\n", stamp, level, line.c_str());
  std::fflush(stderr);
}

}  // namespace ds::server

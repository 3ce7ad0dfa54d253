/*
 * Writes time-stamped lines to stderr, dropping info lines unless the logger is verbose. Limited
 * lines are first counted under their kind in a shared map, then dropped or passed on to Write,
 * which escapes them. The counting lock is released before Write takes its own, so a slow stderr
 * does not hold up the counting.
 */
#include "server/core/ServerLog.h"

#include <cstdio>
#include <ctime>

#include "server/core/LogText.h"

namespace ds::server {

void TServerLog::Info(const std::string& line) {
  if (FVerbose) Write("info", line);
}
void TServerLog::Warn(const std::string& line) { Write("warn", line); }
void TServerLog::Error(const std::string& line) { Write("error", line); }

void TServerLog::WarnLimited(const std::string& kind, const std::string& line) {
  Limited("warn", kind, line, kLimitedLines);
}

void TServerLog::InfoLimited(const std::string& kind, const std::string& line, int lines) {
  if (FVerbose) Limited("info", kind, line, lines);
}

void TServerLog::Limited(const char* level, const std::string& kind, const std::string& line, int lines) {
  long suppressed = 0;
  {
    std::lock_guard lock(FLimitMutex);
    TLimit& limit = FLimits[kind];
    const auto now = std::chrono::steady_clock::now();
    // A new interval resets Lines but not Suppressed, which waits for the next line let through.
    // With a limit of 5, 12 lines in one interval write 5 and drop 7; the next interval's first
    // line reports the 7.
    if (now - limit.Start >= kLimitInterval) {
      limit.Start = now;
      limit.Lines = 0;
    }
    if (limit.Lines >= lines) {
      ++limit.Suppressed;
      return;
    }
    ++limit.Lines;
    suppressed = limit.Suppressed;
    limit.Suppressed = 0;
  }
  if (suppressed > 0)
    Write(level, line + " (" + std::to_string(suppressed) + " more like it not logged)");
  else
    Write(level, line);
}

void TServerLog::Write(const char* level, const std::string& line) {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  const std::string text = EscapeForLog(line);
  std::lock_guard lock(FMutex);
  std::fprintf(stderr, "%s %s %s\n", stamp, level, text.c_str());
  std::fflush(stderr);
}

}  // namespace ds::server

/*
 * Finds a server process by scanning the command lines under /proc, and reads a process's memory
 * use from its status file. Both work on Linux's text files, so they need no help from the server
 * itself.
 */
#include "ServerProbe.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace ds::test {

pid_t ServerPid(const TDsServerProcess& server) { return ServerPid(server.DatabasePath()); }

pid_t ServerPid(const std::filesystem::path& database) {
  const std::string db = database.string();
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Process directories have purely numeric names; everything else in /proc is skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Arguments in cmdline are separated by NUL bytes. std::string::find searches across them,
    // while a C string would end after the program name.
    const std::string cmdline = text.str();
    // "serve" runs carry "--db <path>" and no "useradd".
    if (cmdline.find(db) != std::string::npos && cmdline.find("useradd") == std::string::npos &&
        cmdline.find("dsserver") != std::string::npos)
      return static_cast<pid_t>(std::atol(name.c_str()));
  }
  return -1;
}

int64_t ResidentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  // The line looks like "VmRSS:    5120 kB": atoll starts after the six characters of the label,
  // skips the blanks and stops at the unit, giving 5120.
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
  return -1;
}

}  // namespace ds::test

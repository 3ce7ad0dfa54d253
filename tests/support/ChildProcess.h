#pragma once
// A program that a test starts and always stops: run as a user without root rights when
// the test runs as root, and ended by the kernel too should the test itself die.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace ds::test {

/// The user that servers of tests run as: the current one, or when that is root an
/// unprivileged system account ("postgres", else "nobody").
struct TRunAs {
  uid_t Uid;
  gid_t Gid;
  /// The account of the current (non-root) user, or the unprivileged account.
  static TRunAs ForServers();
  /// Gives a file or folder to that user.
  void Own(const std::filesystem::path& path) const;
};

/// A started program; the destructor stops it (SIGTERM, then SIGKILL).
class TChildProcess {
 public:
  /// Starts argv[0] (an absolute path) with stdout and stderr appended to log.
  TChildProcess(std::vector<std::string> argv, const std::filesystem::path& log, const TRunAs& user,
                std::vector<std::pair<std::string, std::string>> env = {});
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  /// Sends signal and waits up to timeout for the end (then SIGKILL); returns the status
  /// (exit code, or 128 + signal).
  int Stop(int signal, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  /// True while it runs.
  bool Running();
  pid_t Pid() const { return FPid; }

 private:
  pid_t FPid = -1;
  int FStatus = -1;
};

/// Runs a program to its end as the user; returns the exit status and its output.
std::pair<int, std::string> RunToEnd(std::vector<std::string> argv, const TRunAs& user);
/// A port on 127.0.0.1 that nothing listened on a moment ago.
uint16_t FreeLoopbackPort();
/// True when a TCP connection to 127.0.0.1:port is accepted.
bool Accepts(uint16_t port);
/// Reads a whole file (empty when missing).
std::string ReadWholeFile(const std::filesystem::path& path);

}  // namespace ds::test

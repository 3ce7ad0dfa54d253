#pragma once
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace ds::test {

/// How to start the server for a test.
struct TDsServerOptions {
  std::string User = "tester";
  std::string Password = "tester-password";
  /// Add User before starting (false: start on an empty user list).
  bool AddUser = true;
  /// More command-line arguments after the standard ones.
  std::vector<std::string> ExtraArgs;
  /// A PostgreSQL store to serve (--store) instead of a database in the temporary folder.
  std::string StoreUri;
  /// More environment variables for the server (e.g. {"DSSERVER_FIXED_CLOCK", "..."}).
  std::vector<std::pair<std::string, std::string>> Env;
};

/// The real dsserver binary, running on an ephemeral port with a temporary folder for its
/// database and backups. The destructor stops it and removes the folder.
class TDsServerProcess {
 public:
  /// Starts the server and waits until it listens; raises std::runtime_error (with the
  /// server's output) when it does not.
  explicit TDsServerProcess(TDsServerOptions options = {});
  ~TDsServerProcess();
  TDsServerProcess(const TDsServerProcess&) = delete;
  TDsServerProcess& operator=(const TDsServerProcess&) = delete;

  /// The port it listens on (127.0.0.1).
  uint16_t Port() const { return FPort; }
  const std::string& User() const { return FOptions.User; }
  const std::string& Password() const { return FOptions.Password; }
  /// The temporary folder, the database in it and the backup folder.
  const std::filesystem::path& Folder() const { return FFolder; }
  std::filesystem::path DatabasePath() const { return FFolder / "ds.db"; }
  std::filesystem::path BackupDir() const { return FFolder / "backups"; }
  /// Adds (or replaces) a user with the useradd command, with that role ("reader", "editor",
  /// "admin"); the server may be running.
  void AddUser(const std::string& user, const std::string& password, const std::string& role = "admin") const;
  /// SIGINT (a stop at once) and wait; returns the exit status (as from waitpid's
  /// WEXITSTATUS, or 128+signal).
  int Stop();
  /// SIGTERM (a drain: the calls under way end first) and wait as Stop does.
  int Drain();
  /// SIGKILL and wait.
  void Kill();
  /// Sends a signal (SIGSTOP, SIGCONT, ...) to the server process.
  void Signal(int signal) const;
  /// True while the process runs.
  bool Running();
  /// The server's process id (benchmarks read its CPU time).
  pid_t Pid() const { return FPid; }
  /// What the server wrote to stdout and stderr so far.
  std::string Output() const;

  /// The dsserver binary this helper starts.
  static std::filesystem::path BinaryPath();
  /// Runs dsserver with args (and stdin text), waits, returns exit status and output.
  static std::pair<int, std::string> RunOnce(const std::vector<std::string>& args,
                                             const std::string& stdinText = {},
                                             const std::vector<std::pair<std::string, std::string>>& env = {});

 private:
  int Wait();
  int StopWith(int signal);
  TDsServerOptions FOptions;
  std::filesystem::path FFolder;
  pid_t FPid = -1;
  int FStatus = -1;
  uint16_t FPort = 0;
};

}  // namespace ds::test

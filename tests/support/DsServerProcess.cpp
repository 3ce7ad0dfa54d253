/*
 * Runs the dsserver binary as a child process for tests, either once to its end or as a server
 * that lives as long as its object. Starting a server makes a temporary folder, adds the user if
 * asked, spawns the process and polls for the file in which it reports its port. Database, log and
 * port file share that folder, so it is removed only after the process has ended and its output
 * has been read. A positive process id means a child not yet reaped; reaping resets it to -1 and
 * keeps the decoded status for later calls.
 */
#include "DsServerProcess.h"
#include "TempFolder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef DS_DSSERVER_PATH
#error "DS_DSSERVER_PATH must name the dsserver binary"
#endif

extern char** environ;

namespace ds::test {
namespace {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Starts dsserver with args; stdout and stderr go to logPath, stdin comes from stdinPath.
pid_t Spawn(const std::vector<std::string>& args, const std::filesystem::path& logPath,
            const std::filesystem::path& stdinPath,
            const std::vector<std::pair<std::string, std::string>>& env) {
  const std::string binary = TDsServerProcess::BinaryPath().string();
  // Everything the child needs is built before fork: after it, only exec-safe calls.
  std::vector<std::string> argv{binary};
  argv.insert(argv.end(), args.begin(), args.end());
  // These pointers lead into the strings of argv, so argv must be complete before they are taken
  // and must not change afterwards.
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool overridden = false;
    // An inherited variable that env also names is left out, so the child sees one value: with
    // PATH=/bin inherited and {PATH, /x} given, only PATH=/x is passed.
    for (const auto& kv : env) overridden = overridden || kv.first == name;
    if (!overridden) envText.push_back(entry);
  }
  for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
  std::vector<char*> cenv;
  for (auto& e : envText) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  const std::string logText = logPath.string();
  const std::string inText = stdinPath.empty() ? std::string("/dev/null") : stdinPath.string();

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  // The child ends through _exit, which skips exit handlers and the stdio buffers copied from the
  // parent; status 127 tells that execve failed.
  if (pid == 0) {
    const int out = ::open(logText.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const int in = ::open(inText.c_str(), O_RDONLY);
    if (out >= 0) {
      ::dup2(out, STDOUT_FILENO);
      ::dup2(out, STDERR_FILENO);
    }
    if (in >= 0) ::dup2(in, STDIN_FILENO);
    ::execve(binary.c_str(), cargv.data(), cenv.data());
    ::_exit(127);
  }
  return pid;
}

// Folds a wait status into one number: exit code 3 gives 3, death by SIGKILL (9) gives 137,
// anything else -1.
int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

std::filesystem::path TDsServerProcess::BinaryPath() { return DS_DSSERVER_PATH; }

std::pair<int, std::string> TDsServerProcess::RunOnce(const std::vector<std::string>& args,
                                                      const std::string& stdinText,
                                                      const std::vector<std::pair<std::string, std::string>>& env) {
  const std::filesystem::path folder = MakeTempFolder("dsserver-test");
  const std::filesystem::path log = folder / "out.log";
  const std::filesystem::path in = folder / "stdin.txt";
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // the child opens it.
  std::ofstream(in) << stdinText;
  const pid_t pid = Spawn(args, log, in, env);
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::string output = ReadFile(log);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return {DecodeStatus(status), output};
}

TDsServerProcess::TDsServerProcess(TDsServerOptions options) : FOptions(std::move(options)) {
  FFolder = MakeTempFolder("dsserver-test");
  if (FOptions.AddUser) AddUser(FOptions.User, FOptions.Password);
  const std::filesystem::path portFile = FFolder / "port";
  // Port 0 leaves the choice to the system, so servers running side by side do not collide; the
  // real port comes back through the port file.
  std::vector<std::string> args{"--port", "0", "--port-file", portFile.string(), "--backup-dir", BackupDir().string()};
  args.insert(args.begin(), {FOptions.StoreUri.empty() ? "--db" : "--store",
                             FOptions.StoreUri.empty() ? DatabasePath().string() : FOptions.StoreUri});
  args.insert(args.end(), FOptions.ExtraArgs.begin(), FOptions.ExtraArgs.end());
  FPid = Spawn(args, FFolder / "server.log", {}, FOptions.Env);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(portFile)) {
      FPort = static_cast<uint16_t>(std::stoi(ReadFile(portFile)));
      return;
    }
    // A server that exits early ends the wait at once instead of using up the 60 seconds.
    if (!Running()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The log must be read before its folder goes. Cleanup happens here because a constructor that
  // throws never gets its destructor run.
  const std::string output = Output();
  Kill();
  std::error_code ec;
  std::filesystem::remove_all(FFolder, ec);
  throw std::runtime_error("dsserver did not start listening; its output:\n" + output);
}

TDsServerProcess::~TDsServerProcess() {
  if (FPid > 0) Stop();
  std::error_code ec;
  std::filesystem::remove_all(FFolder, ec);
}

void TDsServerProcess::AddUser(const std::string& user, const std::string& password, const std::string& role) const {
  const std::filesystem::path pw = FFolder / "password.txt";
  {
    // The inner scope closes the stream, so the password is written out before useradd starts.
    std::ofstream out(pw, std::ios::trunc);
    out << password;
  }
  ::chmod(pw.c_str(), 0600);
  const bool shared = !FOptions.StoreUri.empty();
  const pid_t pid = Spawn({"useradd", shared ? "--store" : "--db", shared ? FOptions.StoreUri : DatabasePath().string(),
                           "--user", user, "--role", role, "--password-file", pw.string()},
                          FFolder / "useradd.log", {}, FOptions.Env);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Removed before the status is checked, so that a failed useradd leaves no password file either.
  std::filesystem::remove(pw);
  if (DecodeStatus(status) != 0)
    throw std::runtime_error("dsserver useradd failed:\n" + ReadFile(FFolder / "useradd.log"));
}

int TDsServerProcess::Wait() {
  int status = 0;
  ::waitpid(FPid, &status, 0);
  FPid = -1;
  FStatus = DecodeStatus(status);
  return FStatus;
}

// Not a pure query: it reaps a child that has ended and records its status, which StopWith's loop
// relies on.
bool TDsServerProcess::Running() {
  if (FPid <= 0) return false;
  int status = 0;
  const pid_t r = ::waitpid(FPid, &status, WNOHANG);
  if (r == FPid) {
    FPid = -1;
    FStatus = DecodeStatus(status);
    return false;
  }
  return true;
}

int TDsServerProcess::Stop() { return StopWith(SIGINT); }

int TDsServerProcess::Drain() { return StopWith(SIGTERM); }

// Returns the kept status if the process has already ended. A server still running after 30
// seconds is killed, which normally shows as 137.
int TDsServerProcess::StopWith(int signal) {
  if (FPid <= 0) return FStatus;
  ::kill(FPid, signal);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (Running()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(FPid, SIGKILL);
      return Wait();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return FStatus;
}

void TDsServerProcess::Kill() {
  if (FPid <= 0) return;
  ::kill(FPid, SIGKILL);
  Wait();
}

std::string TDsServerProcess::Output() const { return ReadFile(FFolder / "server.log"); }

void TDsServerProcess::Signal(int signal) const {
  // The check matters: kill with -1 would signal every process this user may signal.
  if (FPid > 0) ::kill(FPid, signal);
}

}  // namespace ds::test

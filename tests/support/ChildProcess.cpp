/*
 * Starts programs for tests and adds small loopback and file helpers. Spawn forks and executes a
 * program with its output appended to a log; TChildProcess keeps such a program in the background,
 * while RunToEnd waits for it and hands back status and output. Running and Stop share FPid and
 * FStatus: the one that reaps the child stores its status and sets FPid to -1, so that no later
 * signal goes to a pid the system may have given away.
 */
#include "ChildProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace ds::test {
namespace {

// Follows the shell's convention: exit code 3 stays 3, death by SIGKILL (9) gives 137.
int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::string& log, const TRunAs& user,
            const std::vector<std::pair<std::string, std::string>>& env) {
  // Everything the child needs is built before fork: after it, only exec-safe calls.
  std::vector<std::string> args = argv;
  // These pointers refer into args, so args must not change once they are taken; execve needs the
  // closing null.
  std::vector<char*> cargv;
  for (auto& a : args) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e) envText.emplace_back(*e);
  for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
  std::vector<char*> cenv;
  for (auto& e : envText) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  const bool drop = geteuid() == 0 && user.Uid != 0;
  const pid_t parent = getpid();

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Opened before the change of user, so the log may be a file that only the caller can write,
    // such as the one mkstemp makes in RunToEnd.
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int in = ::open("/dev/null", O_RDONLY);
    if (out >= 0) {
      ::dup2(out, STDOUT_FILENO);
      ::dup2(out, STDERR_FILENO);
    }
    if (in >= 0) ::dup2(in, STDIN_FILENO);
    ::setpgid(0, 0);
    // Groups go first and the user last: after setuid the process no longer has the right to
    // change its groups.
    if (drop && (::setgroups(0, nullptr) != 0 || ::setgid(user.Gid) != 0 || ::setuid(user.Uid) != 0)) ::_exit(126);
    // Set after the change of user, which clears it: the server ends with the test.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl, the death signal would never come; the changed parent pid
    // shows this, and the child ends itself.
    if (::getppid() != parent) ::_exit(125);
    ::execve(cargv[0], cargv.data(), cenv.data());
    ::_exit(127);
  }
  return pid;
}

}  // namespace

TRunAs TRunAs::ForServers() {
  if (geteuid() != 0) return {geteuid(), getegid()};
  for (const char* name : {"postgres", "nobody"})
    if (const passwd* pw = ::getpwnam(name)) return {pw->pw_uid, pw->pw_gid};
  throw std::runtime_error("No unprivileged account to run the test servers as");
}

void TRunAs::Own(const std::filesystem::path& path) const {
  if (geteuid() == 0 && ::chown(path.c_str(), Uid, Gid) != 0)
    throw std::runtime_error("Cannot give " + path.string() + " to the servers' user");
}

TChildProcess::TChildProcess(std::vector<std::string> argv, const std::filesystem::path& log, const TRunAs& user,
                             std::vector<std::pair<std::string, std::string>> env)
    : FPid(Spawn(argv, log.string(), user, env)) {}

TChildProcess::~TChildProcess() { Stop(SIGTERM); }

bool TChildProcess::Running() {
  if (FPid <= 0) return false;
  int status = 0;
  if (::waitpid(FPid, &status, WNOHANG) == FPid) {
    FPid = -1;
    FStatus = DecodeStatus(status);
    return false;
  }
  return true;
}

// Polls every 5 ms through Running, which also reaps. A child already reaped gets no signal and
// its stored status is returned, so the destructor may follow an explicit Stop.
int TChildProcess::Stop(int signal, std::chrono::milliseconds timeout) {
  if (!Running()) return FStatus;
  ::kill(FPid, signal);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Running()) {
    // The child leads its own process group (setpgid in Spawn), so the negative pid also reaches
    // processes it started that stayed in the group.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(-FPid, SIGKILL);
      ::kill(FPid, SIGKILL);
      int status = 0;
      ::waitpid(FPid, &status, 0);
      FPid = -1;
      FStatus = DecodeStatus(status);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return FStatus;
}

std::pair<int, std::string> RunToEnd(std::vector<std::string> argv, const TRunAs& user) {
  char pattern[] = "/tmp/ds-run-XXXXXX";
  const int fd = ::mkstemp(pattern);
  if (fd < 0) throw std::runtime_error("Cannot make a temporary file");
  ::close(fd);
  const pid_t pid = Spawn(argv, pattern, user, {});
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::string output = ReadWholeFile(pattern);
  ::unlink(pattern);
  return {DecodeStatus(status), output};
}

// Binding to port 0 lets the kernel choose, and getsockname reads the choice back. Nothing
// reserves the port after return, so use it soon.
uint16_t FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("Cannot find a free port");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

bool Accepts(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace ds::test

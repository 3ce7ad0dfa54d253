/*
 * Runs the dsserver and dscli programs for the tests and turns what they print into values to
 * check. Store commands all go through one function, which puts the arguments naming the server's
 * store between the command and its options. The audit trail is fetched that way as JSON, cut into
 * one string per entry, and then filtered by plain substrings. dscli runs in a forked child with
 * its own environment and output files.
 */
#include "RolesTestSupport.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "ChildProcess.h"
#include "TempFolder.h"

namespace ds::test {

std::vector<std::string> StoreArgs(const TDsServerProcess& server, const std::string& storeUri) {
  if (storeUri.empty()) return {"--db", server.DatabasePath().string()};
  return {"--store", storeUri};
}

std::pair<int, std::string> RunStoreCommand(const std::string& command, const TDsServerProcess& server,
                                            const std::string& storeUri, std::vector<std::string> more) {
  std::vector<std::string> args{command};
  for (const std::string& a : StoreArgs(server, storeUri)) args.push_back(a);
  for (std::string& a : more) args.push_back(std::move(a));
  return TDsServerProcess::RunOnce(args);
}

std::vector<std::string> AuditEntries(const TDsServerProcess& server, const std::string& storeUri,
                                      std::vector<std::string> more) {
  more.push_back("--json");
  const auto [status, output] = RunStoreCommand("audit", server, storeUri, std::move(more));
  // Throws, so that a failed command is not taken for an empty trail.
  if (status != 0) throw std::runtime_error("dsserver audit failed: " + output);
  // One entry a line: "[{...},", " {...},", " {...}]".
  std::vector<std::string> entries;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    // Cuts from the first "{" to the last "}", so " {...}," becomes "{...}" and nested braces
    // survive. A line without both is skipped.
    const size_t open = line.find('{'), close = line.rfind('}');
    if (open != std::string::npos && close != std::string::npos) entries.push_back(line.substr(open, close - open + 1));
  }
  return entries;
}

std::vector<std::string> Matching(const std::vector<std::string>& entries, const std::vector<std::string>& parts) {
  std::vector<std::string> found;
  for (const std::string& entry : entries) {
    // With no parts at all, every entry matches.
    bool all = true;
    for (const std::string& part : parts) all = all && entry.find(part) != std::string::npos;
    if (all) found.push_back(entry);
  }
  return found;
}

TDscliRun RunDscli(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env) {
  const TTempFolder dir("dscli-run");
  // Files rather than pipes: the parent reads only after the child has ended, and a full pipe
  // would block the child.
  const auto out = dir.Path() / "out", err = dir.Path() / "err";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    ::setsid();  // no terminal to ask a password from
    ::unsetenv("DSCLI_PASSWORD");
    ::unsetenv("DSCLI_NEW_PASSWORD");
    // Set after the inherited passwords are cleared, so dscli sees only those the test gives.
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(DS_DSCLI_PATH)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(DS_DSCLI_PATH, argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Death by signal 9 gives 128 + 9 = 137; 127 means dscli could not be started. Both files are
  // read before dir goes out of scope.
  return TDscliRun{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), ReadWholeFile(out),
                   ReadWholeFile(err)};
}

}  // namespace ds::test

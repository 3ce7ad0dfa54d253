// Start-up of the client, each part next to its baseline measured in the same run:
//  - process start to the login dialog on screen: the real dsclient (a probe plugin that Qt
//    loads into it reports the exposure) next to a bare Qt Widgets program showing one
//    dialog (target: at most 1.3 times);
//  - OK to the main window on screen, against a real dsserver: the client's connect,
//    authenticate and fetch of the jobs, next to the same round trips made by dscli
//    (target: at most 1.5 times the dscli run without its own process start).
//
//   bench_startup [--runs N]
//
// The bare program is its own small binary (bench_startup_bare); the empty process and the
// dialog of the platform widgets are modes of this one. The programs of each part run in
// turn, round after round, so each sees the same load as its baseline; prints medians and
// ratios. Uses the offscreen platform unless DISPLAY is set.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "StartupChild.h"
#include "support/DsServerProcess.h"

extern char** environ;

namespace {

using TClock = std::chrono::steady_clock;

/// One child process to time.
struct TChild {
  std::string Label;
  std::vector<std::string> Args;  // Args[0] is the program
  std::vector<std::string> Env;   // NAME=value, added to this process's environment
  int ExitCode = 0;               // the exit code that counts as success
};

/// What one run gave: milliseconds to the "shown" line (-1: none) and to the exit, and the
/// child's output.
struct TRun {
  double ShownMs = -1;
  double ExitMs = -1;
  std::string Output;
};

TRun RunOnce(const TChild& child) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  // Qt's start-up chatter would drown the table; failures show as a missing "shown".
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : child.Args) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> envText = child.Env;
  for (char** e = environ; *e; ++e) envText.emplace_back(*e);
  std::vector<char*> env;
  for (std::string& e : envText) env.push_back(e.data());
  env.push_back(nullptr);
  const TClock::time_point start = TClock::now();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (rc != 0) throw std::runtime_error("spawn of " + child.Args[0] + " failed: " + std::strerror(rc));
  TRun run;
  char buffer[256];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
    run.Output.append(buffer, static_cast<size_t>(n));
    if (run.ShownMs < 0 && run.Output.find("shown\n") != std::string::npos)
      run.ShownMs = std::chrono::duration<double, std::milli>(TClock::now() - start).count();
  }
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.ExitMs = std::chrono::duration<double, std::milli>(TClock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != child.ExitCode)
    throw std::runtime_error(child.Label + ": unexpected end (status " + std::to_string(status) + ")");
  return run;
}

double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

/// What is read from a run: a time in milliseconds, or -1 when the run reported none.
using TMeasure = double (*)(const TRun&);

/// The median of each child's measure over `runs` rounds; each round runs every child once,
/// in turn, so a program and its baseline see the same load on the machine.
std::vector<double> Medians(const std::vector<std::pair<const TChild*, TMeasure>>& children, int runs) {
  std::vector<std::vector<double>> times(children.size());
  for (int i = 0; i < runs; ++i) {
    for (size_t c = 0; c < children.size(); ++c) {
      const double t = children[c].second(RunOnce(*children[c].first));
      if (t < 0) throw std::runtime_error(children[c].first->Label + ": nothing reported");
      times[c].push_back(t);
    }
  }
  std::vector<double> medians;
  for (std::vector<double>& t : times) medians.push_back(Median(t));
  return medians;
}

double ShownTime(const TRun& run) { return run.ShownMs; }
double ExitTime(const TRun& run) { return run.ExitMs; }
double MainTime(const TRun& run) {
  const size_t at = run.Output.find("main ");
  return at == std::string::npos ? -1 : std::atof(run.Output.c_str() + at + 5);
}

std::string SelfPath() {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) throw std::runtime_error("cannot find this program");
  self[length] = '\0';
  return self;
}

void PrintRow(const char* label, double ms, const char* note) {
  std::printf("  %-44s %8.1f ms  %s\n", label, ms, note);
}

void PrintRatio(const char* label, double ms, double baseline, const char* target) {
  char note[64];
  std::snprintf(note, sizeof note, "ratio %.2f%s", ms / baseline, target);
  PrintRow(label, ms, note);
}

int Measure(int runs) {
  const std::string self = SelfPath();
  if (!std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const std::vector<std::string> probe = {"QT_PLUGIN_PATH=" DS_PROBE_PLUGIN_DIR,
                                          "QT_QPA_GENERIC_PLUGINS=dsstartupprobe"};
  auto withProbe = [&probe](std::vector<std::string> more) {
    more.insert(more.end(), probe.begin(), probe.end());
    return more;
  };

  const TChild empty{"empty process", {self, "--empty-process"}, {}};
  const TChild bare{"bare Qt dialog", {DS_BARE_DIALOG_PATH}, {}};
  const TChild platform{"platform widgets dialog", {self, "--platform-dialog"}, {}};
  // Cancel ends the client with 1.
  const TChild clientLogin{"dsclient to login", {DS_DSCLIENT_PATH}, withProbe({"DS_PROBE_MODE=login"}), 1};

  RunOnce(bare);  // warm the file cache
  RunOnce(clientLogin);
  const std::vector<double> login = Medians(
      {{&empty, ShownTime}, {&bare, ShownTime}, {&platform, ShownTime}, {&clientLogin, ShownTime}}, runs);
  const double emptyMs = login[0], bareMs = login[1], platformMs = login[2], clientMs = login[3];

  ds::test::TDsServerProcess server;
  const std::filesystem::path passwordFile = server.Folder() / "bench-password";
  std::ofstream(passwordFile) << server.Password() << "\n";
  const std::string port = std::to_string(server.Port());
  const TChild clientOk{"dsclient OK to main window",
                        {DS_DSCLIENT_PATH},
                        withProbe({"DS_PROBE_MODE=login-ok", "DS_PROBE_USER=" + server.User(),
                                   "DS_PROBE_PASSWORD_FILE=" + passwordFile.string(),
                                   "DS_PROBE_HOST=127.0.0.1", "DS_PROBE_PORT=" + port})};
  const TChild cliJobs{"dscli rows DSPJob",
                       {DS_DSCLI_PATH, "--host", "127.0.0.1", "--port", port, "--user", server.User(),
                        "--password-file", passwordFile.string(), "rows", "TDMMainServerModule", "DSPJob"}, {}};
  const TChild cliStart{"dscli start only", {DS_DSCLI_PATH}, {}, 2};  // usage error, no connection
  RunOnce(clientOk);
  RunOnce(cliJobs);
  const std::vector<double> ok =
      Medians({{&clientOk, MainTime}, {&cliJobs, ExitTime}, {&cliStart, ExitTime}}, runs);
  const double okMs = ok[0], cliMs = ok[1], cliStartMs = ok[2];
  const double cliNetMs = std::max(cliMs - cliStartMs, 0.001);

  std::printf("start-up, median of %d runs (platform: %s)\n", runs,
              std::getenv("DISPLAY") ? "display" : "offscreen");
  std::printf("process start to the login dialog on screen\n");
  PrintRatio("empty process", emptyMs, bareMs, "");
  PrintRow("bare Qt dialog", bareMs, "ratio 1.00 (baseline)");
  PrintRatio("dialog of the platform widgets", platformMs, bareMs, "");
  PrintRatio("dsclient login dialog", clientMs, bareMs, "  (target <= 1.30)");
  std::printf("OK to the main window on screen (connect, authenticate, fetch the jobs)\n");
  PrintRow("dscli: whole run", cliMs, "");
  PrintRow("dscli: process start only", cliStartMs, "");
  PrintRow("dscli: the round trips (whole run - start)", cliNetMs, "ratio 1.00 (baseline)");
  PrintRatio("dsclient OK to main window", okMs, cliNetMs, "  (target <= 1.50)");
  // Read by bench/run-all.sh.
  std::printf("RESULT startup_login_dialog_vs_bare_qt %.3f <= 1.30\n", clientMs / bareMs);
  std::printf("RESULT startup_ok_to_main_vs_dscli %.3f <= 1.50\n", okMs / cliNetMs);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--empty-process") return ds::bench::RunEmptyProcess();
  if (mode == "--platform-dialog") return ds::bench::RunPlatformDialog(argc, argv);
  int runs = 11;
  if (mode == "--runs" && argc > 2) runs = std::max(1, std::atoi(argv[2]));
  else if (!mode.empty()) {
    std::puts("usage: bench_startup [--runs N]");
    return mode == "--help" ? 0 : 2;
  }
  try {
    return Measure(runs);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_startup: %s\n", e.what());
    return 1;
  }
}

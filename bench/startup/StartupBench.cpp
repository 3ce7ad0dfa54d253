// Time from process start to a dialog on screen. Each program runs as a child process of
// this one (this same binary in another mode) and prints "shown" when its dialog is
// exposed; the time is taken here, from just before the spawn to that line.
//
//   bench_startup [--runs N]
//
// Prints the median of each and its ratio to the bare Qt dialog (the baseline); the empty
// process shows what starting any process costs. Uses the offscreen platform unless
// DISPLAY is set.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "StartupChild.h"

extern char** environ;

namespace {

using TClock = std::chrono::steady_clock;

// Milliseconds from spawning `mode` to its "shown" line.
double TimeOnce(const char* self, const char* mode) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  // Qt's start-up chatter would drown the table; failures show as a missing "shown".
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  char* args[] = {const_cast<char*>(self), const_cast<char*>(mode), nullptr};
  const TClock::time_point start = TClock::now();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, self, &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (rc != 0) throw std::runtime_error(std::string("spawn failed: ") + std::strerror(rc));
  std::string output;
  char buffer[256];
  double elapsed = -1;
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
    output.append(buffer, static_cast<size_t>(n));
    if (elapsed < 0 && output.find("shown\n") != std::string::npos)
      elapsed = std::chrono::duration<double, std::milli>(TClock::now() - start).count();
  }
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (elapsed < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(std::string("child '") + mode + "' did not show its dialog");
  return elapsed;
}

double Median(const char* self, const char* mode, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(TimeOnce(self, mode));
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

int Measure(int runs) {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) throw std::runtime_error("cannot find this program");
  self[length] = '\0';
  if (!std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  TimeOnce(self, "--bare-dialog");  // warm the file cache for both
  const double empty = Median(self, "--empty-process", runs);
  const double bare = Median(self, "--bare-dialog", runs);
  const double platform = Median(self, "--platform-dialog", runs);
  std::printf("start-up to dialog on screen, median of %d runs (platform: %s)\n", runs,
              std::getenv("DISPLAY") ? "display" : "offscreen");
  std::printf("  %-34s %8.1f ms  ratio %.2f\n", "empty process", empty, empty / bare);
  std::printf("  %-34s %8.1f ms  ratio 1.00 (baseline)\n", "bare Qt dialog", bare);
  std::printf("  %-34s %8.1f ms  ratio %.2f\n", "dialog of the platform widgets", platform,
              platform / bare);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--empty-process") return ds::bench::RunEmptyProcess();
  if (mode == "--bare-dialog") return ds::bench::RunBareDialog(argc, argv);
  if (mode == "--platform-dialog") return ds::bench::RunPlatformDialog(argc, argv);
  int runs = 7;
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

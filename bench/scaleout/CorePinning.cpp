/*
 * Works out CPU placement and CPU use from the scheduler calls and /proc, keeping no state between
 * calls. ChildrenCpuSeconds takes the pids from ChildTree and adds up ProcessCpuSeconds over them,
 * so a process that has ended no longer counts in a later reading.
 */
#include "CorePinning.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace ds::bench {

std::vector<int> AllowedCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) != 0) return {};
  std::vector<int> cores;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) cores.push_back(c);
  return cores;
}

// Linux keeps affinity per thread, so the call is repeated for each entry under task. An empty
// core list makes an empty mask, which the kernel refuses, so it ends in the exception. Threads
// pinned before a failure stay pinned.
void PinProcess(pid_t pid, const std::vector<int>& cores) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : cores) CPU_SET(c, &set);
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks)) {
    const pid_t tid = static_cast<pid_t>(std::stol(task.path().filename().string()));
    if (::sched_setaffinity(tid, sizeof(set), &set) != 0)
      throw std::runtime_error("Cannot pin thread " + std::to_string(tid) + ": " + std::strerror(errno));
  }
}

double ProcessCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name is in parentheses and may hold spaces: count fields after its end.
  const size_t end = text.rfind(')');
  if (end == std::string::npos) return 0;
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // The text after the name starts at field 3, so user time is reached at 14 and system time at
  // 15. Both are in clock ticks: 150 + 50 at 100 ticks a second gives 2.0.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

namespace {

struct TProcStat {
  pid_t Parent = -1;
  std::string Comm;
};

TProcStat ReadStat(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Taking the first opening and the last closing parenthesis lets a name hold its own: "12 (a
  // (b)) S 7" gives the name "a (b)" and parent 7. Unreadable text leaves parent -1, which matches
  // no pid.
  const size_t open = text.find('('), close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 4 > text.size()) return {};
  TProcStat stat;
  stat.Comm = text.substr(open + 1, close - open - 1);
  std::istringstream fields(text.substr(close + 2));
  std::string state;
  fields >> state >> stat.Parent;
  return stat;
}

}  // namespace

std::vector<pid_t> ChildTree(const std::string& comm) {
  std::vector<std::pair<pid_t, TProcStat>> all;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    all.emplace_back(pid, ReadStat(pid));
  }
  std::vector<pid_t> tree;
  for (const auto& [pid, stat] : all)
    if (stat.Parent == ::getpid() && stat.Comm == comm) tree.push_back(pid);
  // The list grows while it is walked, so deeper descendants join whatever their name: 200
  // matched, 300 under 200 and 400 under 300 give 200, 300, 400. An index survives push_back
  // moving the storage.
  for (size_t i = 0; i < tree.size(); ++i)
    for (const auto& [pid, stat] : all)
      if (stat.Parent == tree[i]) tree.push_back(pid);
  return tree;
}

double ChildrenCpuSeconds(const std::string& comm) {
  double sum = 0;
  for (pid_t pid : ChildTree(comm)) sum += ProcessCpuSeconds(pid);
  return sum;
}

double OwnCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace ds::bench

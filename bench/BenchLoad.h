#pragma once
// The machine's load while a benchmark runs: its figures mean little on a busy machine.
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace ds::bench {

/// Prints the load averages (1, 5 and 15 minutes) and the cores, as uptime shows them.
inline void PrintLoad(const char* when) {
  std::ifstream file("/proc/loadavg");
  double one = 0, five = 0, fifteen = 0;
  file >> one >> five >> fifteen;
  std::printf("load average %s: %.2f, %.2f, %.2f on %u cores\n", when, one, five, fifteen,
              std::thread::hardware_concurrency());
}

}  // namespace ds::bench

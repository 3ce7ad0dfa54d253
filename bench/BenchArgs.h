#pragma once
// What every benchmark reads off its command line and its clock.
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace ds::bench {

/// Seconds passed since from on the steady clock.
inline double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

/// The number after the argument name, or fallback when it is not given.
inline int ArgValue(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
  return fallback;
}

}  // namespace ds::bench

#pragma once
// Waits until a condition a test can observe holds, or a bound passes: tests wait on what
// happened rather than sleep a guessed time. The bounds are generous, since a busy machine
// only ever makes things later.
#include <chrono>
#include <functional>
#include <thread>

namespace ds::test {

/// True once done() holds; false when it still does not after limit.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace ds::test

#pragma once
// A thread for tests. What its body throws is kept and raised again by Join, so a failing
// helper thread fails its test with the message instead of ending the whole test program.
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ds::test {

/// The message of a caught exception.
inline std::string DescribeException(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an exception of unknown type";
  }
}

class TTestThread {
 public:
  explicit TTestThread(std::function<void()> body)
      : FFailure(std::make_shared<std::exception_ptr>()),
        FThread([failure = FFailure, body = std::move(body)] {
          try {
            body();
          } catch (...) {
            *failure = std::current_exception();
          }
        }) {}
  TTestThread(TTestThread&&) noexcept = default;
  TTestThread& operator=(TTestThread&&) = delete;
  TTestThread(const TTestThread&) = delete;
  TTestThread& operator=(const TTestThread&) = delete;

  /// Waits for the thread; a failure nobody joined for is reported as a test failure.
  ~TTestThread() {
    if (FThread.joinable()) FThread.join();
    if (FFailure && *FFailure)
      ADD_FAILURE() << "a test thread failed: " << DescribeException(std::exchange(*FFailure, nullptr));
  }

  /// Waits for the thread, then raises what its body threw (once).
  void Join() {
    if (FThread.joinable()) FThread.join();
    if (FFailure && *FFailure) std::rethrow_exception(std::exchange(*FFailure, nullptr));
  }

 private:
  std::shared_ptr<std::exception_ptr> FFailure;
  std::thread FThread;
};

/// Joins every thread, then raises one error that counts the failed ones and gives their
/// messages.
inline void JoinAll(std::vector<TTestThread>& threads) {
  std::vector<std::string> failures;
  for (TTestThread& t : threads) {
    try {
      t.Join();
    } catch (...) {
      failures.push_back(DescribeException(std::current_exception()));
    }
  }
  if (failures.empty()) return;
  std::string text = std::to_string(failures.size()) + " of " + std::to_string(threads.size()) + " threads failed:";
  for (const std::string& f : failures) text += "\n  " + f;
  throw std::runtime_error(text);
}

}  // namespace ds::test

// Test threads hand their failures back to the test instead of ending the program.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "TestThread.h"

namespace ds::test {
namespace {

TEST(TestThread, JoinRaisesWhatTheBodyThrewOnceAndAPlainBodyJoinsQuietly) {
  // The exception is thrown on the other thread and must come out of Join with its type and text
  // unchanged.
  TTestThread failing([] { throw std::runtime_error("Login timed out"); });
  try {
    failing.Join();
    ADD_FAILURE() << "Join did not raise";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Login timed out");
  }
  EXPECT_NO_THROW(failing.Join());  // handed over; nothing left to report

  // Written on one thread and read on another, hence atomic.
  std::atomic<bool> ran{false};
  TTestThread plain([&] { ran = true; });
  EXPECT_NO_THROW(plain.Join());
  EXPECT_TRUE(ran);
}

TEST(TestThread, JoinAllWaitsForEveryThreadThenCountsTheFailures) {
  std::atomic<int> finished{0};
  std::vector<TTestThread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] {
      ++finished;
      // Threads 1 and 3 throw, 0 and 2 do not, which gives the 2 of 4 below.
      if (i % 2) throw std::runtime_error("client " + std::to_string(i) + " failed");
    });
  try {
    JoinAll(threads);
    ADD_FAILURE() << "JoinAll did not raise";
  } catch (const std::runtime_error& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("2 of 4 threads failed"), std::string::npos) << text;
    EXPECT_NE(text.find("client 1 failed"), std::string::npos) << text;
    EXPECT_NE(text.find("client 3 failed"), std::string::npos) << text;
  }
  // Every body counts before it may throw, so 4 shows that a failure did not cut the waiting
  // short.
  EXPECT_EQ(finished, 4);
}

TEST(TestThread, AFailureNobodyJoinedForFailsTheTestWhenTheThreadGoes) {
  // The inner braces destroy the thread within the macro, which catches the failure reported then
  // and looks for the text in it.
  EXPECT_NONFATAL_FAILURE({ TTestThread t([] { throw std::logic_error("never joined"); }); }, "never joined");
}

}  // namespace
}  // namespace ds::test

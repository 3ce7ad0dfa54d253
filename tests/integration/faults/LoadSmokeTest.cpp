// A small load run for CI: concurrent clients each making calls, opens and applies.
#include <gtest/gtest.h>

#include "LoadRun.h"

namespace ds::test {
namespace {

TEST(LoadSmoke, TwentyConcurrentClientsForThreeRoundsWithoutAFailure) {
  const TLoadResult r = RunLoad(TLoadOptions{20, 3});
  EXPECT_EQ(r.Failures, 0) << r.FirstFailure;
  EXPECT_EQ(r.Calls, 20 * (1 + 3 * 6));
  ASSERT_GT(r.RssBeforeKiB, 0);
  // Generous: the sanitizers' bookkeeping grows too; a leak per call would pass it soon.
  EXPECT_LT(r.RssAfterKiB - r.RssBeforeKiB, 128 * 1024);
}

}  // namespace
}  // namespace ds::test

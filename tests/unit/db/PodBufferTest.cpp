// The record store's plain-value buffer: what it holds survives growth well past the size
// the allocator maps on its own, truncation and regrowth, copies, moves and shrinking.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/db/PodBuffer.h"

namespace ds {
namespace {

TEST(PodBufferTest, ValuesSurviveGrowthTruncationCopiesAndShrinking) {
  TPodBuffer<int64_t> values;
  constexpr size_t kCount = 3'000'000;  // 24 MB: grown through realloc many times
  for (size_t i = 0; i < kCount; ++i) values.push_back(static_cast<int64_t>(i * 7));
  ASSERT_EQ(values.size(), kCount);
  for (size_t i = 0; i < kCount; i += 9973) ASSERT_EQ(values[i], static_cast<int64_t>(i * 7));
  EXPECT_EQ(values[kCount - 1], static_cast<int64_t>((kCount - 1) * 7));

  values.resize(10);
  values.resize(20);  // the ten regrown are zero, not what was there before
  for (size_t i = 10; i < 20; ++i) ASSERT_EQ(values[i], 0) << i;
  values.resize(25, -1);
  EXPECT_EQ(values[24], -1);
  EXPECT_EQ(values[9], 63);

  values.shrink_to_fit();
  EXPECT_EQ(values.capacity(), 25u);
  EXPECT_EQ(values[9], 63);

  TPodBuffer<int64_t> copy = values;
  copy[0] = 42;
  EXPECT_EQ(values[0], 0);
  TPodBuffer<int64_t> moved = std::move(copy);
  EXPECT_EQ(moved[0], 42);
  EXPECT_EQ(moved.size(), 25u);
  EXPECT_EQ(copy.size(), 0u);
  copy = moved;
  EXPECT_EQ(copy[24], -1);

  TPodBuffer<char> chars;
  std::string expected;
  for (int i = 0; i < 100000; ++i) {
    const std::string piece = "row " + std::to_string(i) + ";";
    chars.Append(piece.data(), piece.size());
    expected += piece;
  }
  EXPECT_EQ(View(chars), expected);
  chars.resize(0);
  chars.shrink_to_fit();
  EXPECT_EQ(chars.capacity(), 0u);
  EXPECT_EQ(View(chars), "");
}

}  // namespace
}  // namespace ds

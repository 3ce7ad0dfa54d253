// The change log's flat row map, held to std::unordered_map through long runs of sets and
// erases on few rows (so entries collide and wrap round the table's end), growth and Clear.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>

#include "platform/db/RowMap.h"

namespace ds {
namespace {

void ExpectSame(const TRowMap<uint64_t>& map, const std::unordered_map<uint32_t, uint64_t>& expected,
                uint32_t rows) {
  ASSERT_EQ(map.Size(), expected.size());
  for (uint32_t row = 0; row < rows; ++row) {
    const auto it = expected.find(row);
    const uint64_t* found = map.Find(row);
    if (it == expected.end()) {
      ASSERT_EQ(found, nullptr) << row;
    } else {
      ASSERT_NE(found, nullptr) << row;
      ASSERT_EQ(*found, it->second) << row;
    }
  }
}

TEST(RowMapTest, AgreesWithAHashMapThroughSetsErasesGrowthAndClear) {
  // Few rows: a small table, entries in long runs; many rows: growth far past the first size.
  for (const uint32_t rows : {5u, 40u, 3000u, 200000u}) {
    SCOPED_TRACE(rows);
    std::mt19937 random(rows);
    TRowMap<uint64_t> map;
    std::unordered_map<uint32_t, uint64_t> expected;
    const int steps = rows < 1000 ? 20000 : static_cast<int>(rows) * 3;
    for (int step = 0; step < steps; ++step) {
      const uint32_t row = random() % rows;
      if (random() % 3 == 0) {
        ASSERT_EQ(map.Erase(row), expected.erase(row) == 1) << row;
      } else {
        map.Set(row, step);
        expected[row] = static_cast<uint64_t>(step);
      }
      if (rows < 1000 && step % 97 == 0) ExpectSame(map, expected, rows);
    }
    ExpectSame(map, expected, rows);
    map.Clear();
    expected.clear();
    ExpectSame(map, expected, rows);
    EXPECT_FALSE(map.Erase(0));
    map.Set(rows - 1, 7);
    expected[rows - 1] = 7;
    ExpectSame(map, expected, rows);
  }
  // Rows far apart and the highest row there can be.
  TRowMap<uint64_t> sparse;
  sparse.Set(UINT32_MAX - 1, 1);
  sparse.Set(0, 2);
  sparse.Set(1u << 31, 3);
  EXPECT_EQ(*sparse.Find(UINT32_MAX - 1), 1u);
  EXPECT_TRUE(sparse.Erase(0));
  EXPECT_EQ(sparse.Find(0), nullptr);
  EXPECT_EQ(*sparse.Find(1u << 31), 3u);
  EXPECT_EQ(sparse.Size(), 2u);
}

}  // namespace
}  // namespace ds

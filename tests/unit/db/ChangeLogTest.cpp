// The change log's order of changes through many rows leaving it, as a partly refused apply
// leaves it: the rest keep their order, and a row changed again comes last.
#include <gtest/gtest.h>

#include <vector>

#include "platform/db/ChangeLog.h"
#include "platform/db/RecordStore.h"

namespace ds {
namespace {

TEST(ChangeLogTest, RowsThatStayKeepTheirOrderAsManyLeave) {
  TRecordStore store({ftInteger});
  constexpr uint32_t kRows = 300;
  store.AppendRows(kRows);
  for (uint32_t row = 0; row < kRows; ++row) store.Set(row, 0, TVariant(static_cast<int32_t>(row)));
  TChangeLog log({ftInteger});
  // Changed from the last row to the first, so the order is not the rows' own.
  for (uint32_t row = kRows; row-- > 0;) {
    log.RecordModify(row, store);
    store.Set(row, 0, TVariant(static_cast<int32_t>(row) + 1000));
  }
  std::vector<uint32_t> expected;
  for (uint32_t row = kRows; row-- > 0;) {
    if (row % 7 == 0) expected.push_back(row);
    else if (row % 2 == 0) log.Accept(row);
    else log.Undo(row, store);
  }
  EXPECT_EQ(log.Changes(), expected);
  EXPECT_EQ(log.Count(), static_cast<int>(expected.size()));
  EXPECT_EQ(store.Get(1, 0), TVariant(int32_t{1}));     // undone: its original back
  EXPECT_EQ(store.Get(2, 0), TVariant(int32_t{1002}));  // accepted: as changed
  log.RecordModify(5, store);  // a row that left and changes again comes last
  expected.push_back(5);
  EXPECT_EQ(log.Changes(), expected);
  EXPECT_EQ(log.Status(5), TUpdateStatus::usModified);
  EXPECT_EQ(log.Status(4), TUpdateStatus::usUnmodified);
  log.AcceptAll();
  EXPECT_TRUE(log.Changes().empty());
  EXPECT_EQ(log.Status(7), TUpdateStatus::usUnmodified);
}

}  // namespace
}  // namespace ds

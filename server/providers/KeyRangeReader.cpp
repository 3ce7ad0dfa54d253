#include "server/providers/KeyRangeReader.h"

namespace ds::server {

TKeyRangeReader::TKeyRangeReader(std::shared_ptr<IParallelReads> store, const TTableDef& table, TRowQuery query,
                                 TKeyRangePlan plan)
    : FStore(std::move(store)), FTable(table), FQuery(std::move(query)), FPlan(plan), FRemaining(FQuery.MaxRows) {
  FPlan.Ahead = std::max<size_t>(1, FPlan.Ahead);
  FPlan.Rows = std::max<int64_t>(1, FPlan.Rows);
  FPlan.FirstRows = std::max<int64_t>(1, FPlan.FirstRows);
  FPlanDone = FRemaining == 0;
}

TKeyRangeReader::~TKeyRangeReader() { Cancel(); }

void TKeyRangeReader::Cancel() {
  for (TPending& pending : FRanges) pending.Read->Cancel();
  FRanges.clear();
  FPlanDone = true;
}

void TKeyRangeReader::Start(std::optional<TStoreValue> after, std::optional<TStoreValue> upTo, int64_t limit,
                            int64_t expected, bool front) {
  // Only the first range skips: it is planned, and so started, before any other.
  TRowQuery range{FQuery.Filter, FQuery.Skip, limit, std::move(after)};
  FQuery.Skip = 0;
  TPending pending{FStore->ReadRangeJSON(FTable, std::move(range), upTo, FPlan.MaxBytes), std::move(upTo),
                   expected};
  FPlanned += expected;
  if (front) FRanges.push_front(std::move(pending));
  else FRanges.push_back(std::move(pending));
}

void TKeyRangeReader::Plan() {
  while (!FPlanDone && FRanges.size() < FPlan.Ahead) {
    int64_t rows = FStarted < FPlan.Ahead ? FPlan.FirstRows : RowsOfNextRange();
    bool last = false;
    if (FRemaining >= 0) {
      const int64_t left = FRemaining - FPlanned;
      if (left <= 0) {
        FPlanDone = true;
        break;
      }
      if (left <= rows) {
        rows = left;
        last = true;
      }
    }
    std::optional<TStoreValue> upTo;
    if (!last) {
      upTo = FStore->KeyAt(FTable, FQuery, rows - 1);
      last = !upTo;
    }
    ++FStarted;
    // The last range is open ended, so that rows added meanwhile are not left out; the
    // limit, if any, is kept when the ranges are handed out.
    const int64_t limit = last && FRemaining >= 0 ? FRemaining - FPlanned : -1;
    Start(FQuery.AfterKey, upTo, limit, rows, false);
    FQuery.AfterKey = upTo;
    FPlanDone = last;
  }
}

int64_t TKeyRangeReader::RowsOfNextRange() const {
  if (FSeenRows == 0 || FSeenBytes == 0) return FPlan.Rows;
  const double rowBytes = static_cast<double>(FSeenBytes) / static_cast<double>(FSeenRows);
  const double rows = static_cast<double>(FPlan.TargetBytes) / rowBytes;
  return rows >= static_cast<double>(FPlan.Rows) ? FPlan.Rows : std::max<int64_t>(1, static_cast<int64_t>(rows));
}

void TKeyRangeReader::ContinueAfter(const TRangeText& range, const TPending& taken) {
  const int64_t rest = std::max<int64_t>(0, taken.Expected - static_cast<int64_t>(range.RowEnds.size()));
  if (taken.UpTo) return Start(range.LastKey, taken.UpTo, -1, rest, true);
  // The open-ended last range (nothing is read after it): on to the table's end or the limit.
  Start(range.LastKey, std::nullopt, FRemaining, rest, true);
}

bool TKeyRangeReader::Next(TRangeText& range) {
  for (;;) {
    Plan();
    if (FRanges.empty()) return false;
    TPending taken = std::move(FRanges.front());
    FRanges.pop_front();
    // Read here when no thread of the store has started it yet.
    range = taken.Read->Take();
    const int64_t rows = static_cast<int64_t>(range.RowEnds.size());
    FPlanned -= taken.Expected;
    if (FRemaining >= 0 && rows > FRemaining) {
      // Rows added meanwhile in earlier ranges: the limit still holds.
      range.RowEnds.resize(static_cast<size_t>(FRemaining));
      range.Text.resize(FRemaining == 0 ? 0 : range.RowEnds.back());
      range.Cut = false;
    }
    FSeenRows += static_cast<int64_t>(range.RowEnds.size());
    FSeenBytes += range.Text.size();
    if (FRemaining >= 0) FRemaining -= static_cast<int64_t>(range.RowEnds.size());
    if (FRemaining == 0) Cancel();
    else if (range.Cut && !range.RowEnds.empty()) ContinueAfter(range, taken);
    if (!range.RowEnds.empty()) {
      Plan();  // the next ranges are read while these rows are cut into chunks
      return true;
    }
  }
}

}  // namespace ds::server

#pragma once
// A long read split into consecutive key ranges that the store reads side by side, each as
// one statement of its own (so a reader sees each row as of the read of its range, as it
// sees each row as of its chunk's read when the chunks are read one after another), handed
// back in key order. A few ranges are read ahead; their text is all the memory it holds.
#include <deque>
#include <memory>
#include <optional>

#include "server/store/ParallelReads.h"

namespace ds::server {

/// How a read is split into key ranges.
struct TKeyRangePlan {
  size_t Ahead = 3;             ///< ranges being read at once at most
  int64_t Rows = 1000;          ///< rows of a range at most (found by a read of the keys alone)
  int64_t FirstRows = 1000;     ///< rows of each of the first Ahead ranges: small, so the first rows come soon
  size_t MaxBytes = 512 << 10;  ///< a range's read stops after the row that brings its text to this; its rest follows
  size_t TargetBytes = 256 << 10;  ///< later ranges hold about this much text, by the rows' size so far
};

/// Reads what a query selects as key ranges, a bounded number at a time, on the store's own
/// threads (or, for a range none of them has started, on the caller's). The first range
/// skips query.Skip rows; query.MaxRows bounds the rows (-1: none). A read continues after a
/// key (NULL sorts first and matches no key bound).
class TKeyRangeReader {
 public:
  TKeyRangeReader(std::shared_ptr<IParallelReads> store, const TTableDef& table, TRowQuery query, TKeyRangePlan plan);
  /// Reads not yet started are dropped; those under way end on their own.
  ~TKeyRangeReader();
  TKeyRangeReader(const TKeyRangeReader&) = delete;
  TKeyRangeReader& operator=(const TKeyRangeReader&) = delete;

  /// Starts the first ranges' reads now rather than at the first Next.
  void Start() { Plan(); }
  /// The next rows in key order (never none while rows are left); false when no rows are
  /// left. Raises what the store raised reading them.
  bool Next(TRangeText& range);
  /// True once the query's row limit has been handed out.
  bool LimitReached() const { return FRemaining == 0; }

 private:
  struct TPending {
    std::shared_ptr<TRangeRead> Read;
    std::optional<TStoreValue> UpTo;  // none: the last range, open ended
    int64_t Expected;                 // rows it was planned to hold (for the row limit)
  };
  /// Starts ranges until rangesAhead are being read or the last one is.
  void Plan();
  /// Rows of the next range after the first ones: about TargetBytes of text, at most Rows.
  int64_t RowsOfNextRange() const;
  /// Starts the read of the range after `after` up to upTo, at the back or (the rest of a
  /// range cut short) at the front.
  void Start(std::optional<TStoreValue> after, std::optional<TStoreValue> upTo, int64_t limit, int64_t expected,
             bool front);
  /// The range taken was cut short: its rest is read next.
  void ContinueAfter(const TRangeText& range, const TPending& taken);
  void Cancel();

  std::shared_ptr<IParallelReads> FStore;
  const TTableDef& FTable;
  TRowQuery FQuery;  // the filter; AfterKey is where the next planned range starts
  TKeyRangePlan FPlan;
  size_t FStarted = 0;     // ranges planned so far
  int64_t FSeenRows = 0;   // rows handed out, and their text's size: how long a row is
  size_t FSeenBytes = 0;
  int64_t FRemaining;     // rows still to hand out (-1: no limit)
  int64_t FPlanned = 0;   // rows the ranges being read are expected to hold
  bool FPlanDone = false; // the last range has been started
  std::deque<TPending> FRanges;
};

}  // namespace ds::server

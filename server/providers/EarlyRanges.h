#pragma once
// The key ranges that follow a reader's first chunk, planned and started on a thread of the
// store while the first chunk itself is read: on the guess that the chunk ends at its row
// bound, the ranges start after the key that ends it. The reader takes them only when its
// chunk did end just there, so the rows it hands out are the ones planning afterwards gives.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "server/providers/KeyRangeReader.h"

namespace ds::server {

/// One early planning, run once on a thread of the store, or not at all when the reader
/// ends it first.
class TEarlyRanges : public std::enable_shared_from_this<TEarlyRanges> {
 public:
  /// first: the first chunk's query; firstRows: its row bound; rest: the query of the rows
  /// after it (filter and row limit; it starts after the key found).
  TEarlyRanges(std::shared_ptr<IParallelReads> store, const TTableDef& table, TRowQuery first, int64_t firstRows,
               TRowQuery rest, TKeyRangePlan plan);
  TEarlyRanges(const TEarlyRanges&) = delete;
  TEarlyRanges& operator=(const TEarlyRanges&) = delete;

  /// Hands the planning to a thread of the store.
  void Post();
  /// Plans unless the planning has begun or been ended (what the store's thread runs).
  void Run();
  /// Ends the planning (waiting for it when under way; never running it here) and gives its
  /// ranges when they start right after lastKey; nothing otherwise (none: never), and
  /// whatever they started is dropped.
  std::unique_ptr<TKeyRangeReader> Take(const std::optional<TStoreValue>& lastKey);

 private:
  enum class TState { Waiting, Running, Done, Ended };

  std::shared_ptr<IParallelReads> FStore;  // let go when ended, so a store thread never holds the last
  const TTableDef& FTable;
  TRowQuery FFirst;
  int64_t FFirstRows;
  TRowQuery FRest;
  TKeyRangePlan FPlan;
  std::mutex FMutex;
  std::condition_variable FDone;
  TState FState = TState::Waiting;
  std::unique_ptr<TKeyRangeReader> FRanges;
};

}  // namespace ds::server

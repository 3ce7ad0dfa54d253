/*
 * Guards one planning with a small state machine under FMutex: Run goes from Waiting through
 * Running to Done, and Take puts it in Ended. The store is asked outside the lock, which holds
 * because Take waits out Running before it touches FStore, FRest or FRanges.
 */
#include "server/providers/EarlyRanges.h"

namespace ds::server {

TEarlyRanges::TEarlyRanges(std::shared_ptr<IParallelReads> store, const TTableDef& table, TRowQuery first,
                           int64_t firstRows, TRowQuery rest, TKeyRangePlan plan)
    : FStore(std::move(store)), FTable(table), FFirst(std::move(first)), FFirstRows(firstRows),
      FRest(std::move(rest)), FPlan(plan) {}

// The captured shared pointer keeps this object alive until the posted call is gone, even if the
// reader drops it first.
void TEarlyRanges::Post() { FStore->PostRead([self = shared_from_this()] { self->Run(); }); }

void TEarlyRanges::Run() {
  {
    std::lock_guard lock(FMutex);
    if (FState != TState::Waiting) return;
    FState = TState::Running;
  }
  std::unique_ptr<TKeyRangeReader> ranges;
  try {
    // The offset counts from zero: for a bound of 100 rows the key at 99 ends the chunk.
    if (auto end = FStore->KeyAt(FTable, FFirst, FFirstRows - 1)) {
      FRest.AfterKey = std::move(end);
      ranges = std::make_unique<TKeyRangeReader>(FStore, FTable, FRest, FPlan);
      ranges->Start();
    }
  } catch (...) {
    // Only a guess failed: planning after the first chunk raises whatever still holds.
    ranges.reset();
  }
  std::lock_guard lock(FMutex);
  FRanges = std::move(ranges);
  FState = TState::Done;
  FDone.notify_all();
}

std::unique_ptr<TKeyRangeReader> TEarlyRanges::Take(const std::optional<TStoreValue>& lastKey) {
  std::unique_lock lock(FMutex);
  // A Run that comes later finds Ended and returns at once.
  if (FState == TState::Waiting) FState = TState::Ended;
  FDone.wait(lock, [this] { return FState != TState::Running; });
  std::unique_ptr<TKeyRangeReader> ranges = std::move(FRanges);
  FState = TState::Ended;
  std::shared_ptr<IParallelReads> store = std::move(FStore);
  lock.unlock();
  if (!ranges || !lastKey || FRest.AfterKey != lastKey) return nullptr;
  return ranges;
}

}  // namespace ds::server

/*
 * A queue between one thread that reads changes and one that applies them, guarded by a single
 * mutex. The reader pushes batches, may restart, and finishes with or without an error; the
 * applier calls Next until End and then asks Error. Cancel makes further pushes return false.
 */
#include "server/store/ChangeBatches.h"

namespace ds::server {

bool TChangeBatches::Push(TChangeList batch) {
  bool wake = false;
  {
    std::lock_guard lock(FMutex);
    if (FCancelled) return false;
    FPushed += batch.Size();
    FQueue.push_back(std::move(batch));
    wake = FWaiting;
  }
  // Only a sleeping reader of the queue costs a wake-up; most pushes find it busy.
  if (wake) FChanged.notify_one();
  return true;
}

void TChangeBatches::Restart() {
  {
    std::lock_guard lock(FMutex);
    // Batches not yet taken are dropped here; FRestart tells the applier to discard those it
    // already has.
    FQueue.clear();
    FPushed = 0;
    FRestart = true;
  }
  FChanged.notify_one();
}

void TChangeBatches::Finish(std::exception_ptr error) {
  {
    std::lock_guard lock(FMutex);
    FDone = true;
    FError = std::move(error);
  }
  FChanged.notify_one();
}

TChangeBatches::TNext TChangeBatches::Next(TChangeList& batch) {
  std::unique_lock lock(FMutex);
  // Set and cleared under the lock, so Push sees true only while this thread is inside the wait.
  FWaiting = true;
  FChanged.wait(lock, [this] { return FRestart || !FQueue.empty() || FDone; });
  FWaiting = false;
  // Restart is reported ahead of queued batches, which by then belong to the new reading.
  if (FRestart) {
    FRestart = false;
    return TNext::Restart;
  }
  // End comes only once the queue is drained, so batches pushed before a failed read are still
  // delivered.
  if (FQueue.empty()) return TNext::End;
  batch = std::move(FQueue.front());
  FQueue.pop_front();
  return TNext::Batch;
}

size_t TChangeBatches::Pushed() const {
  std::lock_guard lock(FMutex);
  return FPushed;
}

std::exception_ptr TChangeBatches::Error() const {
  std::lock_guard lock(FMutex);
  return FError;
}

void TChangeBatches::Cancel() {
  std::lock_guard lock(FMutex);
  FCancelled = true;
  FQueue.clear();
}

TChangeList GatherChanges(TChangeBatches& batches) {
  TChangeList all, batch;
  for (;;) {
    switch (batches.Next(batch)) {
      case TChangeBatches::TNext::Batch: all.Append(batch); break;
      case TChangeBatches::TNext::Restart: all = TChangeList(); break;
      case TChangeBatches::TNext::End:
        // The error is raised on the applying thread, and the changes gathered so far are lost
        // with it.
        if (auto error = batches.Error()) std::rethrow_exception(error);
        return all;
    }
  }
}

}  // namespace ds::server

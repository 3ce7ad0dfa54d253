/*
 * Lets a single thread run each range read: whoever finds it Waiting under the mutex claims it,
 * and a Take that comes later sleeps until it is Done.
 */
#include "server/store/RangeRead.h"

#include "platform/sys/Exceptions.h"

namespace ds::server {

void TRangeRead::RunClaimed(std::unique_lock<std::mutex>& lock) {
  FState = TState::Running;
  // Unlocked during the read, so Run and Cancel return at once meanwhile.
  lock.unlock();
  TRangeText text;
  std::exception_ptr error;
  try {
    text = FRead();
  } catch (...) {
    // Kept for Take to raise; a pool thread in Run sees no exception.
    error = std::current_exception();
  }
  lock.lock();
  FText = std::move(text);
  FError = error;
  FRead = nullptr;  // what it holds goes with the read
  FState = TState::Done;
  FDone.notify_all();
}

void TRangeRead::Run() {
  std::unique_lock lock(FMutex);
  if (FState == TState::Waiting) RunClaimed(lock);
}

TRangeText TRangeRead::Take() {
  std::unique_lock lock(FMutex);
  if (FState == TState::Cancelled) throw EInvalidOperation("A cancelled range read was taken");
  if (FState == TState::Waiting) RunClaimed(lock);
  FDone.wait(lock, [this] { return FState == TState::Done; });
  if (FError) std::rethrow_exception(FError);
  // Moves the text out, so a read is taken once.
  return std::move(FText);
}

void TRangeRead::Cancel() {
  std::lock_guard lock(FMutex);
  if (FState != TState::Waiting) return;
  FState = TState::Cancelled;
  FRead = nullptr;
}

}  // namespace ds::server

#pragma once
// Changes handed from the thread reading a delta to the thread applying it, in batches, so
// that the store can write the first changes while the rest of the text is still being read.
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

#include "server/store/ChangeList.h"

namespace ds::server {

class TChangeBatches {
 public:
  /// What the applying side is given next.
  enum class TNext {
    Batch,    ///< the next changes, in delta order
    Restart,  ///< every change given so far is void: they all come again from the first
    End,      ///< no more changes; Error() says whether the read failed
  };

  // The reading side.
  /// Appends the next changes; false once the applying side gave up (stop reading then).
  bool Push(TChangeList batch);
  /// Voids every change pushed so far (the text is read again from its start).
  void Restart();
  /// Ends the changes; error, when given, is why the read failed.
  void Finish(std::exception_ptr error = nullptr);

  // The applying side.
  /// Waits for what comes next; a batch is moved into batch.
  TNext Next(TChangeList& batch);
  /// Why the read failed, after End; null when it did not.
  std::exception_ptr Error() const;
  /// Tells the reading side to stop: its pushes are dropped from now on.
  void Cancel();
  /// Changes pushed since the last restart (all of the delta, once the read has ended).
  size_t Pushed() const;

 private:
  mutable std::mutex FMutex;
  std::condition_variable FChanged;
  std::deque<TChangeList> FQueue;
  bool FRestart = false, FDone = false, FCancelled = false;
  bool FWaiting = false;  // the applying side sleeps: a push must wake it
  size_t FPushed = 0;
  std::exception_ptr FError;
};

/// Every change of the batches as one list, once the read has ended; raises the read's error.
TChangeList GatherChanges(TChangeBatches& batches);

}  // namespace ds::server

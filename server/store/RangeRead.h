#pragma once
// The read of one key range, handed to a thread of the store's own and taken by the reader
// that asked for it: whichever comes first runs it, so a reader never waits for a thread
// that is busy elsewhere or not yet scheduled on a loaded machine.
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "server/store/StoreValue.h"

namespace ds::server {

/// The rows of one key range as the store writes them for a chunk, where each row ends in
/// the text, the last row's first key field, and whether the read stopped before the range's
/// end (at its byte bound or its row limit), so that rows of the range may follow.
struct TRangeText {
  std::string Text;
  std::vector<size_t> RowEnds;
  TStoreValue LastKey;
  bool Cut = false;
};

/// One range read, run once: by the store's thread (Run) or by the reader (Take).
class TRangeRead {
 public:
  explicit TRangeRead(std::function<TRangeText()> read) : FRead(std::move(read)) {}
  TRangeRead(const TRangeRead&) = delete;
  TRangeRead& operator=(const TRangeRead&) = delete;

  /// Runs the read unless it has started, been taken or been cancelled.
  void Run();
  /// The text: read here when nothing has started it, else waited for. Raises what the
  /// read raised.
  TRangeText Take();
  /// The read is no longer wanted: not started, if it has not been yet.
  void Cancel();

 private:
  enum class TState { Waiting, Running, Done, Cancelled };
  void RunClaimed(std::unique_lock<std::mutex>& lock);

  std::function<TRangeText()> FRead;
  std::mutex FMutex;
  std::condition_variable FDone;
  TState FState = TState::Waiting;
  TRangeText FText;
  std::exception_ptr FError;
};

}  // namespace ds::server

#pragma once
// Reading a reader's next chunks on the worker pool while the connection's thread sends the
// last one and reads the next request: the store read and the encoding of chunk N+1 overlap
// the sending of chunk N and the client's parsing of it.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <variant>

#include "platform/wire/Messages.h"
#include "server/core/RowSource.h"

namespace ds::server {

/// A chunk, or the error reading it raised (given as the answer to its fetch).
using TChunkOrError = std::variant<wire::TRowsMsg, wire::TErrorMsg>;

/// The chunks of one open reader, read ahead of the client's fetches (at most kChunksAhead
/// waiting, more for a source that reads several at once). The source is pulled by one thread at a time: a worker, or the connection's
/// thread when the chunk it needs has not been started yet (so a fetch never waits for a
/// worker that is busy elsewhere).
class TChunkReadAhead : public std::enable_shared_from_this<TChunkReadAhead> {
 public:
  /// Runs a task on a worker thread.
  using TRunner = std::function<void(std::function<void()>)>;
  /// Chunks read ahead: enough that the read goes on while the client is slow to ask.
  static constexpr size_t kChunksAhead = 3;
  /// A worker is sent again only once this few are left, and then reads until kChunksAhead
  /// are waiting: one hand-off to the pool per few chunks rather than per chunk.
  static constexpr size_t kRefillAt = 1;
  /// A source that reads several chunks at once keeps twice that many ready and is read
  /// again as soon as one is taken, so the client has chunks while the next read runs.
  static constexpr size_t kReadsAhead = 2;

  TChunkReadAhead(int64_t id, std::unique_ptr<IRowSource> source, TRunner runner);
  /// Reads one chunk on the calling thread (the first one, sent with the call's result).
  TChunkOrError ReadNow();
  /// Starts reading ahead, if there is more to read.
  void Schedule();
  /// The next chunk: a ready one, the one being read (waits for it), or one read now.
  TChunkOrError Take();
  /// No further chunk is started; one being read is finished and dropped.
  void Stop();

 private:
  void ReadOnWorker();
  TChunkOrError Pull();
  /// Pulls with the lock released, marking the read under way and the end when it came.
  TChunkOrError PullUnlocked(std::unique_lock<std::mutex>& lock);

  const int64_t FId;
  std::unique_ptr<IRowSource> FSource;
  TRunner FRunner;
  size_t FDepth;     // chunks kept ready at most
  size_t FRefillAt;  // a worker is sent when this many or fewer are ready
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::deque<TChunkOrError> FReady;
  bool FQueued = false;   // a worker task is on its way and has not started
  bool FReading = false;  // the source is being pulled
  bool FDone = false;     // the last chunk (eof or an error) has been read
  bool FStopped = false;
  bool FWaiting = false;  // a Take waits for the chunk being read
};

}  // namespace ds::server

#include "server/core/ChunkReadAhead.h"

#include <algorithm>

#include "platform/sys/Exceptions.h"
#include "platform/wire/WireLimits.h"

namespace ds::server {

TChunkReadAhead::TChunkReadAhead(int64_t id, std::unique_ptr<IRowSource> source, TRunner runner)
    : FId(id), FSource(std::move(source)), FRunner(std::move(runner)), FDepth(kChunksAhead), FRefillAt(kRefillAt) {
  const size_t perRead = FSource->ChunksPerRead();
  if (perRead > 1) {
    FDepth = std::max(kChunksAhead, kReadsAhead * perRead);
    FRefillAt = FDepth - 1;
  }
}

TChunkOrError TChunkReadAhead::Pull() {
  try {
    wire::TRowsMsg chunk{FId, {}, false, {}};
    // Rows are encoded as they come, once: the chunk's size is the text itself.
    chunk.EncodedRows.reserve(wire::kChunkMaxBytes + 4096);
    FSource->AppendEncoded(chunk.EncodedRows, wire::kChunkMaxRows, wire::kChunkMaxBytes, chunk.Eof);
    return chunk;
  } catch (const Exception& e) {
    return wire::TErrorMsg{e.ClassName(), e.Message(), false};
  } catch (const std::exception& e) {
    return wire::TErrorMsg{"Exception", e.what(), false};
  }
}

static bool IsLast(const TChunkOrError& chunk) {
  const auto* rows = std::get_if<wire::TRowsMsg>(&chunk);
  return !rows || rows->Eof;
}

// The source is pulled outside the lock, so fetches and Stop are not held up by a read.
TChunkOrError TChunkReadAhead::PullUnlocked(std::unique_lock<std::mutex>& lock) {
  FReading = true;
  lock.unlock();
  TChunkOrError chunk = Pull();
  lock.lock();
  FReading = false;
  FDone = IsLast(chunk);
  return chunk;
}

TChunkOrError TChunkReadAhead::ReadNow() {
  std::unique_lock lock(FMutex);
  TChunkOrError chunk = PullUnlocked(lock);
  FChanged.notify_all();
  return chunk;
}

void TChunkReadAhead::Schedule() {
  std::unique_lock lock(FMutex);
  if (FStopped || FDone || FQueued || FReading || FReady.size() > FRefillAt) return;
  FQueued = true;
  lock.unlock();
  FRunner([self = shared_from_this()] { self->ReadOnWorker(); });
}

void TChunkReadAhead::ReadOnWorker() {
  std::unique_lock lock(FMutex);
  // Taken over by the connection's thread, or no longer wanted.
  if (!FQueued) return;
  FQueued = false;
  // Reads on while there is room, so the pool is not handed a task for every chunk.
  while (!FStopped && !FDone && FReady.size() < FDepth) {
    TChunkOrError chunk = PullUnlocked(lock);
    if (!FStopped) FReady.push_back(std::move(chunk));
    if (FWaiting) FChanged.notify_all();
  }
}

TChunkOrError TChunkReadAhead::Take() {
  std::unique_lock lock(FMutex);
  FWaiting = true;
  FChanged.wait(lock, [this] { return !FReady.empty() || !FReading; });
  FWaiting = false;
  if (!FReady.empty()) {
    TChunkOrError chunk = std::move(FReady.front());
    FReady.pop_front();
    lock.unlock();
    Schedule();
    return chunk;
  }
  // Nothing ready and nothing being read: read it here rather than wait for a worker.
  FQueued = false;
  TChunkOrError chunk = PullUnlocked(lock);
  FChanged.notify_all();
  lock.unlock();
  Schedule();
  return chunk;
}

void TChunkReadAhead::Stop() {
  std::lock_guard lock(FMutex);
  FStopped = true;
  FQueued = false;
  FReady.clear();
}

}  // namespace ds::server

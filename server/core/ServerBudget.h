#pragma once
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace ds::server {

/// What all sessions of the server may hold at once: bytes of messages still arriving, of
/// requests held and of replies waiting to go out, plus a fixed share for each open reader;
/// and the number of open readers. Past the byte limit the connections holding more than
/// a little stop reading (TCP makes their clients wait) until memory is freed. Safe from
/// any thread.
class TServerBudget {
 public:
  /// What one open reader is counted at: the chunks it keeps read ahead.
  static constexpr size_t kReaderBytes = 768 * 1024;
  /// A connection holding no more than this is read from whatever the budget says, so
  /// small calls are served while big messages wait.
  static constexpr size_t kFreeHolding = 1024 * 1024;

  TServerBudget(size_t maxBytes, size_t maxReaders) : FMaxBytes(maxBytes), FMaxReaders(maxReaders) {}
  size_t MaxBytes() const { return FMaxBytes; }
  size_t MaxReaders() const { return FMaxReaders; }
  size_t Used() const { return FUsed.load(std::memory_order_relaxed); }
  size_t OpenReaders() const { return FReaders.load(std::memory_order_relaxed); }
  /// True when the bytes held reach the limit.
  bool Full() const { return Used() >= FMaxBytes; }

  /// A holder's count changed from before to now.
  void Change(size_t before, size_t now);
  /// Runs resume once there is room again (at once when there is now); resume runs on the
  /// thread that freed memory, so it should only post its work.
  void WhenRoom(std::function<void()> resume);
  /// Counts n more open readers; an empty text, or why not (the total of readers, or no
  /// room for their chunks), and then nothing is counted.
  std::string ReserveReaders(size_t n);
  void ReleaseReaders(size_t n);

 private:
  void WakeIfRoom();

  const size_t FMaxBytes;
  const size_t FMaxReaders;
  std::atomic<size_t> FUsed{0};
  std::atomic<size_t> FReaders{0};
  std::atomic<bool> FHasWaiting{false};
  std::mutex FMutex;
  std::vector<std::function<void()>> FWaiting;
};

/// The default byte limit: a quarter of the machine's memory, at most 4 GiB.
size_t DefaultMaxBuffered();

}  // namespace ds::server

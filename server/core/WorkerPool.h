#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ds::server {

/// Runs long calls off the I/O threads, at most Size() of them at a time. A call that waits
/// for its client (a callback answer) parks: it gives its place up while it waits, so any
/// number of stuck clients cannot keep other sessions' calls from running. Threads are
/// started as needed and idle ones beyond the pool's size end.
class TWorkerPool {
 public:
  explicit TWorkerPool(size_t size);
  ~TWorkerPool();
  TWorkerPool(const TWorkerPool&) = delete;
  TWorkerPool& operator=(const TWorkerPool&) = delete;

  /// Queues a task.
  void Post(std::function<void()> task);
  /// Ends the threads once the queued tasks have run; no task may be posted after it.
  void Join();
  /// Calls that may run at once.
  size_t Size() const { return FSize; }
  /// Tasks waiting for a place.
  size_t Queued();
  /// Waits up to limit until no task runs or waits; true when none does.
  bool WaitIdle(std::chrono::milliseconds limit);

  /// While alive, the current task (on a pool thread) does not count against the pool's
  /// size; does nothing on other threads.
  class TParked {
   public:
    TParked();
    ~TParked();
    TParked(const TParked&) = delete;
    TParked& operator=(const TParked&) = delete;

   private:
    TWorkerPool* FPool;
  };

 private:
  void Work();
  void StartThreadIfNeeded();  // FMutex held
  void JoinEnded();            // FMutex held

  const size_t FSize;
  std::mutex FMutex;
  std::condition_variable FWake;
  std::deque<std::function<void()>> FTasks;
  std::vector<std::thread> FThreads;
  std::vector<std::thread::id> FEnded;  // threads that ended early, to be joined
  size_t FRunning = 0;                  // tasks running and not parked
  size_t FIdle = 0;                     // threads waiting for a task
  bool FStopping = false;
};

}  // namespace ds::server

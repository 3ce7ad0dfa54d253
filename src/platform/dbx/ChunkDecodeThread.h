#pragma once
// A thread of a reader's own that decodes the next chunk's rows while the reader's caller
// stores the rows of the current one (driver internals).
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace ds {

class TChunkDecodeThread {
 public:
  TChunkDecodeThread();
  /// Waits for the job that runs, then ends the thread: a job never outlives its owner.
  ~TChunkDecodeThread();
  TChunkDecodeThread(const TChunkDecodeThread&) = delete;
  TChunkDecodeThread& operator=(const TChunkDecodeThread&) = delete;

  /// Runs job on the thread. One at a time: the previous job must have been waited for.
  void Start(std::function<void()> job);
  /// Waits for the job started last; its failure, if it failed.
  std::exception_ptr Wait();

 private:
  void Run();

  // A hand-over between chunks comes within a fraction of a millisecond, where waking a
  // sleeping thread can take longer than that: each side spins that long before it sleeps,
  // yielding its core now and then to a thread woken onto it.
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::atomic<bool> FBusy{false};  // a job is given and not yet done
  std::atomic<bool> FStop{false};
  std::function<void()> FJob;   // the thread's while FBusy, the owner's otherwise
  std::exception_ptr FError;    // likewise
  std::thread FThread;  // last: started once the state above is made
};

}  // namespace ds

#include "platform/dbx/ChunkDecodeThread.h"

#include <chrono>
#include <utility>

#include "platform/sys/Exceptions.h"

namespace ds {

namespace {

// About the time a caller takes to store a chunk's rows and take the next chunk in.
constexpr std::chrono::microseconds kSpin{1000};

// True once done() holds, false when kSpin passed first.
template <typename TDone>
bool SpinUntil(TDone done) {
  const auto until = std::chrono::steady_clock::now() + kSpin;
  for (int i = 0;; ++i) {
    if (done()) return true;
    if (i % 64 == 0) {
      if (std::chrono::steady_clock::now() > until) return false;
      // A thread just woken may wait for this very core: let it have it.
      std::this_thread::yield();
    }
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
}

}  // namespace

TChunkDecodeThread::TChunkDecodeThread() : FThread([this] { Run(); }) {}

TChunkDecodeThread::~TChunkDecodeThread() {
  Wait();  // a job still running decodes for nobody: its outcome is not wanted
  {
    std::lock_guard lock(FMutex);
    FStop.store(true);
  }
  FChanged.notify_all();
  FThread.join();
}

void TChunkDecodeThread::Start(std::function<void()> job) {
  if (FBusy.load(std::memory_order_acquire)) throw EInvalidOperation("A chunk is still being decoded");
  FJob = std::move(job);
  FError = nullptr;
  {
    std::lock_guard lock(FMutex);
    FBusy.store(true, std::memory_order_release);
  }
  FChanged.notify_all();
}

std::exception_ptr TChunkDecodeThread::Wait() {
  auto done = [this] { return !FBusy.load(std::memory_order_acquire); };
  if (!SpinUntil(done)) {
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, done);
  }
  return std::exchange(FError, nullptr);
}

void TChunkDecodeThread::Run() {
  auto given = [this] { return FBusy.load(std::memory_order_acquire) || FStop.load(); };
  for (;;) {
    if (!SpinUntil(given)) {
      std::unique_lock lock(FMutex);
      FChanged.wait(lock, given);
    }
    if (FStop.load()) return;
    try {
      FJob();
    } catch (...) {
      FError = std::current_exception();  // handed to the owner by Wait
    }
    FJob = nullptr;
    {
      std::lock_guard lock(FMutex);
      FBusy.store(false, std::memory_order_release);
    }
    FChanged.notify_all();
  }
}

}  // namespace ds

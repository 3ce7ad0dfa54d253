#include "server/core/WorkerPool.h"

#include <algorithm>

namespace ds::server {
namespace {

thread_local TWorkerPool* CurrentPool = nullptr;

}  // namespace

TWorkerPool::TWorkerPool(size_t size) : FSize(size ? size : 1) {}

TWorkerPool::~TWorkerPool() { Join(); }

size_t TWorkerPool::Queued() {
  std::lock_guard lock(FMutex);
  return FTasks.size();
}

bool TWorkerPool::WaitIdle(std::chrono::milliseconds limit) {
  std::unique_lock lock(FMutex);
  // Every live thread idle (ended ones are no longer counted idle) and nothing queued.
  return FWake.wait_for(lock, limit, [this] { return FTasks.empty() && FIdle + FEnded.size() >= FThreads.size(); });
}

void TWorkerPool::Post(std::function<void()> task) {
  std::lock_guard lock(FMutex);
  FTasks.push_back(std::move(task));
  StartThreadIfNeeded();
  FWake.notify_all();
}

void TWorkerPool::StartThreadIfNeeded() {
  JoinEnded();
  if (FStopping || FIdle > 0 || FRunning >= FSize || FTasks.empty()) return;
  ++FIdle;
  FThreads.emplace_back([this] { Work(); });
}

// An ended thread has only to return once it gave the lock up, so joining it here is short.
void TWorkerPool::JoinEnded() {
  for (const std::thread::id id : FEnded) {
    auto it = std::find_if(FThreads.begin(), FThreads.end(), [id](const std::thread& t) { return t.get_id() == id; });
    if (it == FThreads.end()) continue;
    it->join();
    FThreads.erase(it);
  }
  FEnded.clear();
}

void TWorkerPool::Work() {
  CurrentPool = this;
  std::unique_lock lock(FMutex);
  for (;;) {
    FWake.wait(lock, [this] { return FStopping || (!FTasks.empty() && FRunning < FSize); });
    if (FTasks.empty()) break;  // stopping, nothing left
    if (FRunning >= FSize) continue;
    std::function<void()> task = std::move(FTasks.front());
    FTasks.pop_front();
    --FIdle;
    ++FRunning;
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
    --FRunning;
    ++FIdle;
    FWake.notify_all();
    // Threads started while calls were parked are not kept once enough are idle.
    if (FIdle > FSize && !FStopping) {
      FEnded.push_back(std::this_thread::get_id());
      break;
    }
  }
  --FIdle;
}

void TWorkerPool::Join() {
  {
    std::lock_guard lock(FMutex);
    FStopping = true;
    FWake.notify_all();
  }
  for (;;) {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(FMutex);
      FEnded.clear();
      threads.swap(FThreads);
    }
    if (threads.empty()) break;
    for (auto& t : threads) t.join();
  }
}

TWorkerPool::TParked::TParked() : FPool(CurrentPool) {
  if (!FPool) return;
  std::lock_guard lock(FPool->FMutex);
  --FPool->FRunning;
  FPool->StartThreadIfNeeded();
  FPool->FWake.notify_all();
}

TWorkerPool::TParked::~TParked() {
  if (!FPool) return;
  // Back in: wait for a place like any other call.
  std::unique_lock lock(FPool->FMutex);
  FPool->FWake.wait(lock, [this] { return FPool->FRunning < FPool->FSize || FPool->FStopping; });
  ++FPool->FRunning;
}

}  // namespace ds::server

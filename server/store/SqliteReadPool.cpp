/*
 * Lends read-only connections and runs queued tasks on worker threads, with one mutex guarding the
 * idle connections, the queue, the threads and the stop flag. A lease returns its connection to
 * the idle list when destroyed, so it must not outlive the pool. Workers empty the queue before
 * they heed the stop flag.
 */
#include "server/store/SqliteReadPool.h"

namespace ds::server {
namespace {

// Idle connections kept: one per thread and a few for the readers planning their ranges.
constexpr size_t kIdleBeyondThreads = 4;

}  // namespace

TSqliteReadLease::~TSqliteReadLease() {
  if (FConnection) FPool->GiveBack(std::move(FConnection));
}

TSqliteReadPool::TSqliteReadPool(std::filesystem::path file, size_t threads, int busyTimeoutMs)
    : FFile(std::move(file)), FThreadCount(std::max<size_t>(1, threads)), FBusyTimeoutMs(busyTimeoutMs) {}

TSqliteReadPool::~TSqliteReadPool() {
  {
    std::lock_guard lock(FMutex);
    FStopping = true;
  }
  FWake.notify_all();
  for (auto& thread : FThreads) thread.join();
}

TSqliteReadLease TSqliteReadPool::Acquire() {
  {
    std::lock_guard lock(FMutex);
    if (!FIdle.empty()) {
      auto connection = std::move(FIdle.back());
      FIdle.pop_back();
      return TSqliteReadLease(*this, std::move(connection));
    }
  }
  // Opened with the mutex released, so a slow open does not hold up other readers or the workers.
  auto connection = std::make_unique<TSqliteConnection>(FFile, TSqliteConnection::TMode::ReadOnly);
  sqlite3_busy_timeout(connection->Handle(), FBusyTimeoutMs);
  return TSqliteReadLease(*this, std::move(connection));
}

void TSqliteReadPool::GiveBack(std::unique_ptr<TSqliteConnection> connection) {
  std::unique_ptr<TSqliteConnection> surplus;  // closed outside the lock
  std::lock_guard lock(FMutex);
  if (FIdle.size() < FThreadCount + kIdleBeyondThreads) FIdle.push_back(std::move(connection));
  else surplus = std::move(connection);
}

void TSqliteReadPool::Post(std::function<void()> task) {
  {
    std::lock_guard lock(FMutex);
    FTasks.push_back(std::move(task));
    // Each post adds a thread until FThreadCount is reached, even when an earlier one is waiting
    // for work.
    if (FThreads.size() < FThreadCount) FThreads.emplace_back([this] { Work(); });
  }
  FWake.notify_one();
}

void TSqliteReadPool::Work() {
  std::unique_lock lock(FMutex);
  for (;;) {
    FWake.wait(lock, [this] { return FStopping || !FTasks.empty(); });
    if (FTasks.empty()) return;
    std::function<void()> task = std::move(FTasks.front());
    FTasks.pop_front();
    // The task runs without the mutex, because it may itself call Acquire or Post, which lock it.
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace ds::server

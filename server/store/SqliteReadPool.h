#pragma once
// Read-only connections to the store's file and a few threads of its own that run reads on
// them, so that one reader's rows can be read as several key ranges at once, beside the
// store's shared connection and without its lock.
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "server/store/SqliteConnection.h"

namespace ds::server {

class TSqliteReadPool;

/// A read-only connection lent by the pool; it goes back at scope end.
class TSqliteReadLease {
 public:
  TSqliteReadLease(TSqliteReadPool& pool, std::unique_ptr<TSqliteConnection> connection)
      : FPool(&pool), FConnection(std::move(connection)) {}
  TSqliteReadLease(TSqliteReadLease&& other) noexcept = default;
  TSqliteReadLease& operator=(TSqliteReadLease&&) = delete;
  ~TSqliteReadLease();

  TSqliteConnection& operator*() const { return *FConnection; }
  TSqliteConnection* operator->() const { return FConnection.get(); }

 private:
  TSqliteReadPool* FPool;
  std::unique_ptr<TSqliteConnection> FConnection;
};

/// Connections are opened when first needed and kept while idle (a few); tasks run in the
/// order they were posted on a fixed number of threads.
class TSqliteReadPool {
 public:
  TSqliteReadPool(std::filesystem::path file, size_t threads, int busyTimeoutMs);
  /// Ends the threads once the queued tasks have run.
  ~TSqliteReadPool();
  TSqliteReadPool(const TSqliteReadPool&) = delete;
  TSqliteReadPool& operator=(const TSqliteReadPool&) = delete;

  /// An idle connection, or a new one. Raises EDatabaseError when the file cannot be opened.
  TSqliteReadLease Acquire();
  /// Queues a task for one of the pool's threads; it must not raise.
  void Post(std::function<void()> task);
  /// The pool's threads: the most reads that run at once.
  size_t Threads() const { return FThreadCount; }

 private:
  friend class TSqliteReadLease;
  void GiveBack(std::unique_ptr<TSqliteConnection> connection);
  void Work();

  const std::filesystem::path FFile;
  const size_t FThreadCount;
  const int FBusyTimeoutMs;
  std::mutex FMutex;
  std::condition_variable FWake;
  std::vector<std::unique_ptr<TSqliteConnection>> FIdle;
  std::deque<std::function<void()>> FTasks;
  std::vector<std::thread> FThreads;  // started with the first task
  bool FStopping = false;
};

}  // namespace ds::server

#pragma once
// Copying the write-ahead log's pages back into the database file on a thread of its own:
// SQLite would do it inside the commit that takes the log past its bound, so the apply of a
// large delta would wait for that copy before it could answer.
#include <sqlite3.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "server/store/SqliteConnection.h"

namespace ds::server {

/// Takes over the checkpoints of a connection in WAL mode: each commit that leaves the log at
/// kPagesBound pages or more (SQLite's own bound) wakes the thread, which checkpoints as
/// SQLite would (passive: never waits for readers or writers) on a connection of its own.
/// When that connection cannot be had or a checkpoint there fails, the commits checkpoint
/// in line again, as without it.
class TSqliteCheckpointer {
 public:
  static constexpr int kPagesBound = 1000;
  /// writer must outlive this object; file is its database.
  TSqliteCheckpointer(TSqliteConnection& writer, const std::filesystem::path& file, int busyTimeoutMs);
  /// Gives the checkpoints back to the writer's commits and ends the thread.
  ~TSqliteCheckpointer();
  TSqliteCheckpointer(const TSqliteCheckpointer&) = delete;
  TSqliteCheckpointer& operator=(const TSqliteCheckpointer&) = delete;

 private:
  static int OnCommit(void* self, sqlite3* db, const char* name, int pages);
  void Work();

  TSqliteConnection& FWriter;
  std::unique_ptr<TSqliteConnection> FOwn;
  std::mutex FMutex;
  std::condition_variable FWake;
  bool FDue = false;
  bool FStopping = false;
  bool FInline = false;  // the thread gave up: the writer's commits checkpoint themselves
  std::thread FThread;
};

}  // namespace ds::server

#include "server/store/SqliteCheckpointer.h"

namespace ds::server {

TSqliteCheckpointer::TSqliteCheckpointer(TSqliteConnection& writer, const std::filesystem::path& file,
                                         int busyTimeoutMs)
    : FWriter(writer) {
  try {
    auto own = std::make_unique<TSqliteConnection>(file);
    sqlite3_busy_timeout(own->Handle(), busyTimeoutMs);
    // A connection learns the file's mode when it first reads it; until then a checkpoint
    // through it does nothing.
    auto mode = own->Prepare("PRAGMA journal_mode");
    if (!mode.Step() || mode.ColumnText(0) != "wal") return;
    FOwn = std::move(own);
  } catch (const EDatabaseError&) {
    return;  // SQLite's own checkpoints stay in place
  }
  FThread = std::thread([this] { Work(); });
  // Replaces SQLite's own hook, which checkpoints inside the commit.
  sqlite3_wal_hook(FWriter.Handle(), &TSqliteCheckpointer::OnCommit, this);
}

TSqliteCheckpointer::~TSqliteCheckpointer() {
  if (!FThread.joinable()) return;
  sqlite3_wal_autocheckpoint(FWriter.Handle(), kPagesBound);  // SQLite's hook again
  {
    std::lock_guard lock(FMutex);
    FStopping = true;
  }
  FWake.notify_one();
  FThread.join();
}

int TSqliteCheckpointer::OnCommit(void* self, sqlite3* db, const char* name, int pages) {
  auto& me = *static_cast<TSqliteCheckpointer*>(self);
  if (pages < kPagesBound) return SQLITE_OK;
  {
    std::lock_guard lock(me.FMutex);
    if (!me.FInline) {
      me.FDue = true;
      me.FWake.notify_one();
      return SQLITE_OK;
    }
  }
  // As SQLite's own hook does; its outcome is not the commit's, which has happened.
  sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  return SQLITE_OK;
}

void TSqliteCheckpointer::Work() {
  std::unique_lock lock(FMutex);
  for (;;) {
    FWake.wait(lock, [this] { return FDue || FStopping; });
    if (FStopping) return;
    FDue = false;
    lock.unlock();
    const int rc = sqlite3_wal_checkpoint_v2(FOwn->Handle(), "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    lock.lock();
    // Busy: another checkpoint (a backup's, say) is under way; the next commit asks again.
    if (rc != SQLITE_OK && rc != SQLITE_BUSY) FInline = true;
  }
}

}  // namespace ds::server

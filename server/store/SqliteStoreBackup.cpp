// The online backup of the SQLite store: pages are copied a step at a time into a
// temporary file beside the target, which takes the target's name only when complete.
#include <chrono>
#include <thread>

#include "server/store/BackupFiles.h"
#include "server/store/PartialBackup.h"
#include "server/store/SqliteStore.h"

namespace ds::server {

// Runs in three stages: open the partial file and start the copy, step until SQLite reports done,
// then finish, close and rename. FMutex is taken afresh for each stage and each step because the
// source is the connection shared by the sessions.
void TSqliteStore::Backup(const std::filesystem::path& target, int pagesPerStep, const TBackupStepFn& onStep) {
  if (pagesPerStep <= 0) throw EInvalidOperation("The backup step must copy at least one page");
  const std::filesystem::path partial = PartialBackupPath(target);
  sqlite3* dest = nullptr;
  sqlite3_backup* backup = nullptr;
  // Takes FMutex itself, so it may run only where no lock is held; the catch block qualifies
  // because unwinding has released the scoped locks. The null checks let it follow a failure at
  // any stage.
  auto cleanUp = [&] {
    std::lock_guard lock(FMutex);
    if (backup) sqlite3_backup_finish(backup);
    backup = nullptr;
    if (dest) sqlite3_close(dest);
    dest = nullptr;
  };
  try {
    {
      std::lock_guard lock(FMutex);
      int rc = sqlite3_open_v2(partial.c_str(), &dest,
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
      if (rc != SQLITE_OK) RaiseSqliteError(dest, rc, "Cannot create the backup file");
      backup = sqlite3_backup_init(dest, "main", FDb->Handle(), "main");
      if (!backup) RaiseSqliteError(dest, sqlite3_errcode(dest), "Cannot start the backup");
    }
    for (;;) {
      int rc, done, total;
      {
        // Other sessions use the connection between steps, so the backup stays online.
        std::lock_guard lock(FMutex);
        rc = sqlite3_backup_step(backup, pagesPerStep);
        total = sqlite3_backup_pagecount(backup);
        // Both counts are as of the last step: with 10 pages and 4 per step, onStep sees 4, 8 and
        // 10 of 10.
        done = total - sqlite3_backup_remaining(backup);
      }
      // A lock held elsewhere is no failure: the same step is tried again after a pause outside
      // the mutex, without a call to onStep.
      if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      if (rc != SQLITE_OK && rc != SQLITE_DONE) RaiseSqliteError(dest, rc, "Backup failed");
      if (onStep) onStep(done, total);
      if (rc == SQLITE_DONE) break;
    }
    {
      std::lock_guard lock(FMutex);
      int rc = sqlite3_backup_finish(backup);
      // Finishing releases the backup even when it returns an error, so the pointer is cleared
      // before the check; otherwise cleanUp would finish it twice.
      backup = nullptr;
      if (rc != SQLITE_OK) RaiseSqliteError(dest, rc, "Backup failed");
      rc = sqlite3_close(dest);
      dest = nullptr;
      if (rc != SQLITE_OK) throw EDatabaseError("Cannot close the backup file");
    }
    std::error_code error;
    std::filesystem::rename(partial, target, error);
    if (error) throw EDatabaseError("Cannot name the backup file " + target.string() + ": " + error.message());
  } catch (...) {
    cleanUp();
    RemoveQuietly(partial);
    throw;
  }
}

}  // namespace ds::server

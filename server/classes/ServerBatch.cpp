/*
 * Runs a backup of the store into the configured folder and keeps the client informed through its
 * callback. The source drives the copying and calls back with page counts, which are passed on as
 * JSON messages. A successful backup is logged and audited before the client hears that it
 * finished. When the registered method fails with an Exception, it records the failure and passes
 * the same error on.
 */
#include "server/classes/ServerBatch.h"

#include <thread>

#include "server/classes/BackupFileName.h"

namespace ds::server {

using wire::TDataType;
using wire::TParamDirection;

TDSServerBatch::TDSServerBatch(std::shared_ptr<IBackupSource> source, std::shared_ptr<IAuditTrail> trail,
                               std::filesystem::path backupDir, int pagesPerStep, TServerLog* log,
                               std::chrono::milliseconds pause)
    : FSource(std::move(source)),
      FTrail(std::move(trail)),
      FBackupDir(std::move(backupDir)),
      FPagesPerStep(pagesPerStep),
      FLog(log),
      FPause(pause) {}

// Only EDSCallbackError is absorbed. Any other exception, such as one for a lost connection,
// leaves through the source's progress call and so interrupts the backup.
void TDSServerBatch::Report(TServerCallback& callback, const char* status, const std::string& file, int done,
                            int total) {
  TJSONObject message;
  message.AddPair("Status", std::string(status));
  message.AddPair("File", file);
  message.AddPair("PagesDone", std::make_unique<TJSONNumber>(int64_t{done}));
  message.AddPair("PagesTotal", std::make_unique<TJSONNumber>(int64_t{total}));
  try {
    callback.Invoke(message);
  } catch (const EDSCallbackError& e) {
    // The client's own failure to show progress is no reason to give up the backup.
    if (FLog) FLog->WarnLimited("backup-callback", "Backup " + file + ": the client's callback failed: " + e.Message());
  }
}

// The name is checked before the folder is created, so a refused name leaves no new folder behind.
// Without an audit entry the backup still runs but is not recorded in the trail.
void TDSServerBatch::StartBackup(TServerCallback& callback, const std::string& fileName, const TAuditEntry* audit) {
  if (FBackupDir.empty()) throw EBackupError("No backup folder is configured");
  const std::filesystem::path target = BackupTarget(FBackupDir, fileName);
  // The error_code overload keeps a failure from raising filesystem_error, so the caller gets an
  // EBackupError instead.
  std::error_code error;
  std::filesystem::create_directories(FBackupDir, error);
  if (error) throw EBackupError("Cannot create the backup folder: " + error.message());
  int pages = 0;
  // The source calls this while it copies, so the pause and the client's answer both hold up the
  // copying. pages keeps the last total for the log line and the final message, and stays 0 if no
  // progress is reported.
  FSource->Backup(target, FPagesPerStep, [&](int done, int total) {
    pages = total;
    if (FPause.count() > 0) std::this_thread::sleep_for(FPause);
    Report(callback, "Copying pages", fileName, done, total);
  });
  if (FLog) FLog->Info("Backup " + target.string() + " written (" + std::to_string(pages) + " pages)");
  if (audit) {
    TAuditEntry entry = *audit;
    entry.Detail = "file=" + fileName + " size=" + std::to_string(std::filesystem::file_size(target, error));
    try {
      // Comes before the final report, so the client is not told of success while the entry can
      // still fail.
      FTrail->AddAudit(entry);
    } catch (...) {
      // A backup nobody can trace is not kept: the file goes with the failure.
      std::filesystem::remove(target, error);
      throw;
    }
  }
  Report(callback, "Backup finished", fileName, pages, pages);
}

// Called while another exception is being handled: a failing trail is only logged, so the client
// still gets the backup's own error.
void TDSServerBatch::RecordFailure(const TAuditEntry& audit, const std::string& detail) noexcept {
  TAuditEntry entry = audit;
  entry.Outcome = "failed";
  entry.Detail = detail;
  try {
    FTrail->AddAudit(entry);
  } catch (const std::exception& e) {
    if (FLog) FLog->Warn(std::string("a failed backup could not be recorded: ") + e.what());
  }
}

void TDSServerBatch::Register(TMethodRegistry& registry, std::shared_ptr<TDSServerBatch> batch) {
  registry.Register("TDSServerBatch", "StartBackup",
                    {{"sMessage", TDataType::Callback, TParamDirection::In},
                     {"sBackupFileName", TDataType::WideString, TParamDirection::In}},
                    [batch](TMethodContext& c) {
                      const wire::TWireValue& name = c.Input(1);
                      // A null name becomes an empty one and is left to BackupTarget to judge.
                      const std::string file = name.IsNull() ? std::string() : name.AsString();
                      // Built before the backup starts, because both the success and the failure
                      // entry are copied from it.
                      const TAuditEntry audit = c.Audit("backup");
                      try {
                        batch->StartBackup(c.Callback(0), file, &audit);
                      } catch (const Exception& e) {
                        batch->RecordFailure(audit, "file=" + file + " error=" + e.Message());
                        // A bare throw passes on the original exception with its type intact.
                        throw;
                      }
                    },
                    true);
}

}  // namespace ds::server

#pragma once
// The server class TDSServerBatch: an online backup of the store that reports its
// progress to the client's callback after every step.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "server/core/MethodRegistry.h"
#include "server/core/ServerCallback.h"
#include "server/core/ServerLog.h"
#include "server/store/AuditTrail.h"
#include "server/store/BackupSource.h"

namespace ds::server {

/// Pages copied per backup step unless set otherwise.
inline constexpr int kBackupPagesPerStep = 1024;

/// Runs backups into one folder.
class TDSServerBatch {
 public:
  /// Copies from source, recording each backup in trail.
  TDSServerBatch(std::shared_ptr<IBackupSource> source, std::shared_ptr<IAuditTrail> trail, std::filesystem::path backupDir,
                 int pagesPerStep = kBackupPagesPerStep, TServerLog* log = nullptr,
                 std::chrono::milliseconds pause = std::chrono::milliseconds(0));

  /// Backs the store up into the backup folder under fileName, calling callback with
  /// {"Status","File","PagesDone","PagesTotal"} after each step and once at the end.
  /// An error answer from the callback is logged and the backup goes on; a lost client
  /// or a failure stops it and removes the partial file.
  void StartBackup(TServerCallback& callback, const std::string& fileName, const TAuditEntry* audit = nullptr);

  /// Records a backup that failed (the store changed nothing); never raises.
  void RecordFailure(const TAuditEntry& audit, const std::string& detail) noexcept;
  /// Registers "TDSServerBatch.StartBackup".
  static void Register(TMethodRegistry& registry, std::shared_ptr<TDSServerBatch> batch);

 private:
  void Report(TServerCallback& callback, const char* status, const std::string& file, int done, int total);

  std::shared_ptr<IBackupSource> FSource;
  std::shared_ptr<IAuditTrail> FTrail;
  std::filesystem::path FBackupDir;
  int FPagesPerStep;
  TServerLog* FLog;
  std::chrono::milliseconds FPause;
};

}  // namespace ds::server

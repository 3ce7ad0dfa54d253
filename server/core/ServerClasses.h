#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/sys/FormatSettings.h"
#include "server/core/IStoreProbe.h"
#include "server/core/IUserDirectory.h"
#include "server/core/MethodRegistry.h"
#include "server/core/ServerLog.h"

namespace ds::server {

/// What server classes get from the core.
struct TServerServices {
  /// The store's database file (--db).
  std::filesystem::path DatabasePath;
  /// The PostgreSQL store's URI (--store); when given, DatabasePath is empty.
  std::string StoreUri;
  /// How long a call waits for the PostgreSQL store while no primary answers (--store-wait).
  std::chrono::milliseconds StoreWait{15000};
  /// The worker threads the server runs (the PostgreSQL store pools as many connections).
  unsigned Threads = 0;
  /// The folder backups go to (--backup-dir; default: "backups" beside the database).
  std::filesystem::path BackupDir;
  /// The user directory of the store (from OpenUserDirectory).
  std::shared_ptr<IUserDirectory> Users;
  /// The current local date and time; fixed when DSSERVER_FIXED_CLOCK or --fixed-clock
  /// gives one ("YYYY-MM-DD HH:MM:SS").
  std::function<TDateTime()> Now;
  /// Pause after each backup step (--backup-pause), leaving the disk to other work.
  std::chrono::milliseconds BackupPause{0};
  /// Days the audit trail keeps its entries (--audit-days).
  unsigned AuditDays = 400;
  /// The server's log; never give it secrets.
  TServerLog* Log = nullptr;
  /// Set by the server classes for a store that can be lost while the server runs (a
  /// database server); none: the store is a file, there whenever the server is.
  std::shared_ptr<IStoreProbe> StoreProbe;
};

/// Opens (creating when missing) the store at services.StoreUri or DatabasePath and returns its user
/// directory. Implemented by the server classes library; called once, before
/// RegisterServerClasses.
std::shared_ptr<IUserDirectory> OpenUserDirectory(const TServerServices& services);

struct TServerOptions;
/// Runs a command on the store's users or audit trail (useradd, usermod, userdel, userlist,
/// audit), each change recorded in the trail; returns the exit code. Implemented by the
/// server classes library.
int RunUserCommand(const TServerOptions& options, TServerServices& services);

/// Registers every server class's methods. Implemented by the server classes library.
void RegisterServerClasses(TMethodRegistry& registry, TServerServices& services);

}  // namespace ds::server

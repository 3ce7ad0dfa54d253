// The glue between the core and the server classes: one store, opened once, behind the
// user directory and every server class.
#include "server/core/ServerClasses.h"

#include "server/classes/AuditPruner.h"
#include "server/classes/Department.h"
#include "server/classes/MethodRoles.h"
#include "server/classes/PgStoreSettings.h"
#include "server/classes/ServerBatch.h"
#include "server/classes/ServerMethods.h"
#include "server/classes/StoreUserDirectory.h"
#include "server/classes/UserMethods.h"
#include "server/core/ExitStatus.h"
#include "server/core/Server.h"
#include "server/providers/OutcomePruner.h"
#include "server/providers/ProviderMethods.h"
#include "server/store/PartialBackup.h"
#include "server/store/PgConnection.h"
#include "server/store/PgStoreProbe.h"
#include "server/store/PgUserStandings.h"
#include "server/store/PostgresStore.h"
#include "server/store/SqliteStore.h"
#include "server/store/SqliteUserStandings.h"

namespace ds::server {
namespace {

std::shared_ptr<TStore> OpenStore(const TServerServices& services) {
  if (services.StoreUri.empty()) return std::make_shared<TSqliteStore>(services.DatabasePath);
  // One connection per worker thread, as the server counts them, and one for a backup.
  const unsigned threads = services.Threads ? services.Threads : TServerConfig{}.Workers;
  CheckPgStoreUri(services.StoreUri);
  try {
    return std::make_shared<TPostgresStore>(services.StoreUri, threads + 1, services.StoreWait);
  } catch (const EPgError& e) {
    // No SQLSTATE: the connection itself failed (not there yet, or refused the login).
    if (e.SqlState().empty()) throw EStoreUnreachable(e.what());
    throw;
  }
}

}  // namespace

std::shared_ptr<IUserDirectory> OpenUserDirectory(const TServerServices& services) {
  std::function<std::shared_ptr<IUserStandingSource>()> standings;
  if (services.StoreUri.empty())
    standings = [file = services.DatabasePath] { return std::make_shared<TSqliteUserStandings>(file); };
  else
    standings = [uri = services.StoreUri] { return std::make_shared<TPgUserStandings>(uri); };
  return std::make_shared<TStoreUserDirectory>(OpenStore(services), std::move(standings));
}

void RegisterServerClasses(TMethodRegistry& registry, TServerServices& services) {
  auto directory = std::dynamic_pointer_cast<TStoreUserDirectory>(services.Users);
  std::shared_ptr<TStore> store =
      directory ? directory->Store() : OpenStore(services);
  std::function<TDateTime()> now = services.Now;
  if (!now) throw EInvalidOperation("The server classes need the server's clock");

  TDSServerMethods::Register(registry, std::make_shared<TDSServerMethods>(store, now, services.Log));
  // One department object for every session: its ordering is shared.
  TDepartment::Register(registry, registry.SharedObjects().GetOrCreate<TDepartment>(
                                      "TDepartment", [store] { return std::make_shared<TDepartment>(store); }));
  // Backups a crash left half written would otherwise lie there for ever.
  for (const auto& file : RemoveStalePartialBackups(services.BackupDir))
    if (services.Log) services.Log->Warn("removed the partial backup " + file.string() + " left by an earlier run");
  TDSServerBatch::Register(registry, std::make_shared<TDSServerBatch>(store, store, services.BackupDir,
                                                                      kBackupPagesPerStep, services.Log,
                                                                      services.BackupPause));
  RegisterProviderMethods(registry, store, store);
  // Kept apply outcomes go once no client can come back for them; the registry keeps it running.
  TServerLog* log = services.Log;
  registry.SharedObjects().GetOrCreate<TOutcomePruner>(
      "TOutcomePruner", [store, log] { return std::make_shared<TOutcomePruner>(store, log); });
  if (auto postgres = std::dynamic_pointer_cast<TPostgresStore>(store))
    services.StoreProbe = std::make_shared<TPgStoreProbe>(services.StoreUri, std::move(postgres));
  TDSUserMethods::Register(registry, std::make_shared<TDSUserMethods>(services.Users));
  ApplyMethodRoles(registry);
  registry.SharedObjects().GetOrCreate<TAuditPruner>(
      "TAuditPruner", [store, &services] { return std::make_shared<TAuditPruner>(store, services.AuditDays, services.Log); });
}

}  // namespace ds::server

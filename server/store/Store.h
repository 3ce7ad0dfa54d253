#pragma once
// The server's data: one store holds every role, and behind it every SQL statement of the
// server lives, so another database can take SQLite's place. The server's parts are each
// handed only the role they use.
#include "server/store/AuditTrail.h"
#include "server/store/BackupSource.h"
#include "server/store/CatalogueStore.h"
#include "server/store/ParallelReads.h"
#include "server/store/SampleRecords.h"
#include "server/store/UserStore.h"

namespace ds::server {

/// A whole store: every role on one database. Every member is safe to call from several
/// sessions at once.
class TStore : public ICatalogueStore,
               public ISampleRecords,
               public IUserStore,
               public IAuditTrail,
               public IBackupSource {
 public:
  ~TStore() override = default;
};

}  // namespace ds::server

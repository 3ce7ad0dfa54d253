#pragma once
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "server/core/IStoreProbe.h"
#include "server/store/PgConnection.h"
#include "server/store/PostgresStore.h"

namespace ds::server {

/// Asks the PostgreSQL store whether it takes writes (not in recovery) on a connection of
/// its own, so that a pool busy with calls never reads as a lost store. The verdict is kept a second: health checks
/// from many balancers cost one round trip.
class TPgStoreProbe final : public IStoreProbe {
 public:
  TPgStoreProbe(std::string conninfo, std::shared_ptr<const TPostgresStore> store)
      : FConnInfo(std::move(conninfo)), FStore(std::move(store)) {}
  bool Reachable() override;
  long ConnectionsInUse() override { return static_cast<long>(FStore->Pool().InUse()); }

 private:
  const std::string FConnInfo;
  const std::shared_ptr<const TPostgresStore> FStore;
  std::mutex FMutex;
  std::unique_ptr<TPgConnection> FConnection;
  std::chrono::steady_clock::time_point FCheckedAt;
  bool FReachable = false;
};

}  // namespace ds::server

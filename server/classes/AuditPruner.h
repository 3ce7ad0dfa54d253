#pragma once
// Keeps the audit trail to its days: prunes it at the start and then every hour.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "server/core/ServerLog.h"
#include "server/store/AuditTrail.h"

namespace ds::server {

/// Drops audit entries older than the days given, on a thread of its own, until destroyed.
class TAuditPruner {
 public:
  TAuditPruner(std::shared_ptr<IAuditTrail> store, unsigned days, TServerLog* log,
               std::chrono::milliseconds interval = std::chrono::hours(1));
  ~TAuditPruner();
  TAuditPruner(const TAuditPruner&) = delete;
  TAuditPruner& operator=(const TAuditPruner&) = delete;
  /// Prunes now; returns the entries dropped.
  int64_t PruneNow();

 private:
  void Run();

  std::shared_ptr<IAuditTrail> FStore;
  int64_t FKeepMs;
  TServerLog* FLog;
  std::chrono::milliseconds FInterval;
  std::mutex FMutex;
  std::condition_variable FWake;
  bool FStopping = false;
  std::thread FThread;  // last: it starts once the rest is made
};

}  // namespace ds::server

#pragma once
// Drops kept apply outcomes once they are older than they must be kept, on a thread of its
// own, so that no apply waits for it.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "server/core/ServerLog.h"
#include "server/store/CatalogueStore.h"

namespace ds::server {

/// Prunes the store's kept outcomes soon after it starts and then every interval.
class TOutcomePruner {
 public:
  TOutcomePruner(std::shared_ptr<ICatalogueStore> store, TServerLog* log,
                 std::chrono::seconds interval = std::chrono::minutes(10));
  ~TOutcomePruner();
  TOutcomePruner(const TOutcomePruner&) = delete;
  TOutcomePruner& operator=(const TOutcomePruner&) = delete;

  /// One pruning now: drops the outcomes older than kApplyOutcomeKeepSeconds; returns how many.
  int64_t PruneOnce();

 private:
  void Run(std::chrono::seconds interval);

  std::shared_ptr<ICatalogueStore> FStore;
  TServerLog* FLog;
  std::mutex FMutex;
  std::condition_variable FWake;
  bool FStopping = false;
  std::thread FThread;  // last: it starts once the rest is there
};

}  // namespace ds::server

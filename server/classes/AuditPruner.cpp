/*
 * Runs pruning rounds on a background thread that starts with the object: each round asks the
 * store to drop what is older than the cutoff, then waits for the interval or for the destructor's
 * stop flag.
 */
#include "server/classes/AuditPruner.h"

namespace ds::server {

// The cast widens days before the multiplication: 50 days are 4,320,000,000 ms, more than 32 bits
// hold.
TAuditPruner::TAuditPruner(std::shared_ptr<IAuditTrail> store, unsigned days, TServerLog* log,
                           std::chrono::milliseconds interval)
    : FStore(std::move(store)),
      FKeepMs(static_cast<int64_t>(days) * 24 * 60 * 60 * 1000),
      FLog(log),
      FInterval(interval),
      FThread([this] { Run(); }) {}

TAuditPruner::~TAuditPruner() {
  {
    std::lock_guard lock(FMutex);
    FStopping = true;
  }
  FWake.notify_all();
  FThread.join();
}

int64_t TAuditPruner::PruneNow() { return FStore->PruneAudit(AuditNowMs() - FKeepMs); }

void TAuditPruner::Run() {
  std::unique_lock lock(FMutex);
  while (!FStopping) {
    // Released while the store works, so the destructor can set FStopping during a prune.
    lock.unlock();
    try {
      const int64_t dropped = PruneNow();
      if (dropped > 0 && FLog) FLog->Info("pruned " + std::to_string(dropped) + " audit entries");
    } catch (const std::exception& e) {
      // The store may be out of reach for a while: the next round tries again.
      if (FLog) FLog->WarnLimited("audit", std::string("pruning the audit trail failed: ") + e.what());
    }
    lock.lock();
    FWake.wait_for(lock, FInterval, [this] { return FStopping; });
  }
}

}  // namespace ds::server

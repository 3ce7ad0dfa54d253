#include "server/providers/OutcomePruner.h"

namespace ds::server {

TOutcomePruner::TOutcomePruner(std::shared_ptr<ICatalogueStore> store, TServerLog* log, std::chrono::seconds interval)
    : FStore(std::move(store)), FLog(log), FThread([this, interval] { Run(interval); }) {}

TOutcomePruner::~TOutcomePruner() {
  {
    std::lock_guard lock(FMutex);
    FStopping = true;
  }
  FWake.notify_all();
  FThread.join();
}

int64_t TOutcomePruner::PruneOnce() {
  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return FStore->PruneApplyOutcomes(now - kApplyOutcomeKeepSeconds);
}

void TOutcomePruner::Run(std::chrono::seconds interval) {
  // The first round waits a minute, so a server that starts is not slowed by it.
  std::chrono::seconds wait = std::min<std::chrono::seconds>(interval, std::chrono::minutes(1));
  std::unique_lock lock(FMutex);
  while (!FWake.wait_for(lock, wait, [this] { return FStopping; })) {
    lock.unlock();
    try {
      PruneOnce();
    } catch (const std::exception& e) {
      // The store may be away for a while; the next round tries again.
      if (FLog) FLog->WarnLimited("prune-outcomes", std::string("pruning kept apply outcomes failed: ") + e.what());
    }
    lock.lock();
    wait = interval;
  }
}

}  // namespace ds::server

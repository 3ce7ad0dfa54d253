#include "server/store/PgConnectionPool.h"

#include <algorithm>
#include <thread>

namespace ds::server {
namespace {

// Between two tries to reach a primary: short, as a failover ends at a moment no one knows.
constexpr std::chrono::milliseconds kRetryPause{200};

bool NamesSeveralHosts(const std::string& conninfo) {
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), nullptr);
  if (!options) return false;
  bool several = false;
  for (const PQconninfoOption* option = options; option->keyword; ++option) {
    const std::string keyword = option->keyword;
    if ((keyword == "host" || keyword == "hostaddr") && option->val && std::string(option->val).find(',') != std::string::npos)
      several = true;
  }
  PQconninfoFree(options);
  return several;
}

}  // namespace

TPgLease::~TPgLease() {
  // A moved-from lease keeps its pool pointer but has a null connection, so it returns nothing.
  if (FPool && FConnection) FPool->GiveBack(std::move(FConnection));
}

TPgConnectionPool::TPgConnectionPool(std::string conninfo, size_t maxSize, std::chrono::milliseconds maxWait,
                                     std::chrono::milliseconds storeWait)
    : FConnInfo(std::move(conninfo)), FMaxSize(maxSize == 0 ? 1 : maxSize), FMaxWait(maxWait), FStoreWait(storeWait),
      FConfirmsOnStandby(NamesSeveralHosts(FConnInfo)) {}

EPgError TPgConnectionPool::Unreachable(const EPgError& cause) const {
  if (FStoreWait.count() == 0) return EPgError(cause.Message(), "");
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(FStoreWait).count();
  return EPgError("The PostgreSQL store is not reachable (no primary answered within " + std::to_string(seconds) +
                      " s): " + cause.Message(),
                  "");
}

std::unique_ptr<TPgConnection> TPgConnectionPool::Connect(std::chrono::steady_clock::time_point deadline) const {
  for (;;) {
    try {
      return std::make_unique<TPgConnection>(FConnInfo);
    } catch (const EPgError& e) {
      // A server that answers with an SQLSTATE (out of connections, say) is not waited for.
      if (!e.LinkLost()) throw;
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) throw Unreachable(e);
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kRetryPause, deadline - now));
    }
  }
}

TPgLease TPgConnectionPool::Acquire(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(FMutex);
  const bool free = FFreed.wait_for(lock, FMaxWait, [&] { return !FIdle.empty() || FOpen < FMaxSize; });
  if (!free) throw EPgError("Every connection to the PostgreSQL store is busy; try again", "53300");
  if (!FIdle.empty()) {
    std::unique_ptr<TPgConnection> connection = std::move(FIdle.back());
    FIdle.pop_back();
    return TPgLease(*this, std::move(connection), true);
  }
  ++FOpen;
  lock.unlock();
  try {
    return TPgLease(*this, Connect(deadline), false);
  } catch (...) {
    lock.lock();
    --FOpen;
    FFreed.notify_one();
    throw;
  }
}

size_t TPgConnectionPool::InUse() const {
  std::lock_guard lock(FMutex);
  return FOpen - FIdle.size();
}

void TPgConnectionPool::GiveBack(std::unique_ptr<TPgConnection> connection) {
  connection->RollbackQuietly();
  const bool keep = !connection->Broken();
  const bool lost = connection->LinkLost();
  if (!keep) connection.reset();
  std::vector<std::unique_ptr<TPgConnection>> dropped;
  {
    std::lock_guard lock(FMutex);
    if (keep) FIdle.push_back(std::move(connection));
    else --FOpen;
    if (lost) {
      // The others lead to the same server: made again when next needed, to the new primary.
      FOpen -= FIdle.size();
      dropped.swap(FIdle);
    }
    FFreed.notify_all();
  }
  // Closed outside the lock: closing a connection to a server that is gone may take a while.
}

}  // namespace ds::server

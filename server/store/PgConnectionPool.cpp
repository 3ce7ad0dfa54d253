#include "server/store/PgConnectionPool.h"

namespace ds::server {

TPgLease::~TPgLease() {
  if (FPool && FConnection) FPool->GiveBack(std::move(FConnection));
}

TPgConnectionPool::TPgConnectionPool(std::string conninfo, size_t maxSize, std::chrono::milliseconds maxWait)
    : FConnInfo(std::move(conninfo)), FMaxSize(maxSize == 0 ? 1 : maxSize), FMaxWait(maxWait) {}

TPgLease TPgConnectionPool::Acquire() {
  std::unique_lock lock(FMutex);
  const bool free = FFreed.wait_for(lock, FMaxWait, [&] { return !FIdle.empty() || FOpen < FMaxSize; });
  if (!free) throw EPgError("Every connection to the PostgreSQL store is busy; try again", "");
  if (!FIdle.empty()) {
    std::unique_ptr<TPgConnection> connection = std::move(FIdle.back());
    FIdle.pop_back();
    return TPgLease(*this, std::move(connection), true);
  }
  ++FOpen;
  lock.unlock();
  try {
    return TPgLease(*this, std::make_unique<TPgConnection>(FConnInfo), false);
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
  if (!keep) connection.reset();
  std::lock_guard lock(FMutex);
  if (keep) FIdle.push_back(std::move(connection));
  else --FOpen;
  FFreed.notify_one();
}

}  // namespace ds::server

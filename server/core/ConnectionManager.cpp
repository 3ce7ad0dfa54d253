/*
 * Admits connections within the limits and tracks which have yet to log in. Start registers a
 * connection as open and pending; LoggedIn ends only the pending part, Remove ends both. One mutex
 * guards the open set, the pending list, its index and the per-key counts. Connections are
 * started, stopped or drained after it is released.
 */
#include "server/core/ConnectionManager.h"

#include "server/core/Connection.h"
#include "server/core/LoginThrottle.h"

namespace ds::server {

std::string TConnectionManager::Start(const std::shared_ptr<TConnection>& connection, const std::string& address) {
  std::shared_ptr<TConnection> evicted;
  {
    std::lock_guard lock(FMutex);
    if (FConnections.size() >= FLimits.MaxConnections) return "The server has too many connections";
    const std::string key = TLoginThrottle::AddressKey(address);
    size_t& fromKey = FPendingPerKey[key];
    if (fromKey >= FLimits.MaxPendingPerAddress) {
      // Zero gets here only when the limit is 0; the entry operator[] just made is dropped again.
      if (fromKey == 0) FPendingPerKey.erase(key);
      return "Too many connections from this address are waiting to log in";
    }
    if (FPending.size() >= FLimits.MaxPendingLogins) {
      // A flood from many addresses: the oldest waiting connection makes room, so that
      // newly arriving clients still get their turn.
      evicted = FPending.front().Connection.lock();
      // The evicted connection still counts in FConnections until its own close calls Remove.
      ForgetPending(FPending.front().Raw);
    }
    // Looked up afresh, since the eviction may have erased the entry fromKey refers to.
    ++FPendingPerKey[key];
    FPending.push_back({connection, connection.get(), key});
    FPendingAt[connection.get()] = std::prev(FPending.end());
    FConnections.insert(connection);
  }
  if (evicted) evicted->Stop();
  connection->Start();
  return {};
}

// The caller holds FMutex. A connection no longer pending is ignored, so Remove also works after a
// login or an eviction.
void TConnectionManager::ForgetPending(const TConnection* connection) {
  auto at = FPendingAt.find(connection);
  if (at == FPendingAt.end()) return;
  auto count = FPendingPerKey.find(at->second->Key);
  if (count != FPendingPerKey.end() && --count->second == 0) FPendingPerKey.erase(count);
  FPending.erase(at->second);
  FPendingAt.erase(at);
}

void TConnectionManager::LoggedIn(const TConnection* connection) {
  std::lock_guard lock(FMutex);
  ForgetPending(connection);
}

void TConnectionManager::Remove(const std::shared_ptr<TConnection>& connection) {
  std::lock_guard lock(FMutex);
  ForgetPending(connection.get());
  // erase returns 0 for a connection already gone, so none is counted twice.
  FClosed += FConnections.erase(connection);
}

size_t TConnectionManager::Closed() {
  std::lock_guard lock(FMutex);
  return FClosed;
}

void TConnectionManager::StopAll() {
  std::set<std::shared_ptr<TConnection>> all;
  {
    std::lock_guard lock(FMutex);
    all = FConnections;
  }
  for (const auto& c : all) c->Stop();
}

void TConnectionManager::DrainAll() {
  std::set<std::shared_ptr<TConnection>> all;
  {
    std::lock_guard lock(FMutex);
    all = FConnections;
  }
  for (const auto& c : all) c->BeginDrain();
}

size_t TConnectionManager::PendingCount() {
  std::lock_guard lock(FMutex);
  return FPending.size();
}

size_t TConnectionManager::Count() {
  std::lock_guard lock(FMutex);
  return FConnections.size();
}

}  // namespace ds::server

#include "server/core/ConnectionManager.h"

#include "server/core/Connection.h"

namespace ds::server {

void TConnectionManager::Start(const std::shared_ptr<TConnection>& connection) {
  {
    std::lock_guard lock(FMutex);
    FConnections.insert(connection);
  }
  connection->Start();
}

void TConnectionManager::Remove(const std::shared_ptr<TConnection>& connection) {
  std::lock_guard lock(FMutex);
  FConnections.erase(connection);
}

void TConnectionManager::StopAll() {
  std::set<std::shared_ptr<TConnection>> all;
  {
    std::lock_guard lock(FMutex);
    all = FConnections;
  }
  for (const auto& c : all) c->Stop();
}

size_t TConnectionManager::Count() {
  std::lock_guard lock(FMutex);
  return FConnections.size();
}

}  // namespace ds::server

#pragma once
#include <memory>
#include <mutex>
#include <set>

namespace ds::server {

class TConnection;

/// Owns the open connections so that the server can close them all at shutdown.
class TConnectionManager {
 public:
  /// Adds and starts a connection.
  void Start(const std::shared_ptr<TConnection>& connection);
  /// Forgets a connection that has closed.
  void Remove(const std::shared_ptr<TConnection>& connection);
  /// Closes every connection.
  void StopAll();
  /// Number of open connections.
  size_t Count();

 private:
  std::mutex FMutex;
  std::set<std::shared_ptr<TConnection>> FConnections;
};

}  // namespace ds::server

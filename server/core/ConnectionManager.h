#pragma once
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace ds::server {

class TConnection;

/// How many connections the server keeps.
struct TConnectionLimits {
  /// Every connection, logged in or not; past it new ones are refused.
  size_t MaxConnections = 4096;
  /// Connections that have not logged in yet; past it the oldest of them is dropped.
  size_t MaxPendingLogins = 1024;
  /// Connections not logged in yet from one address (an IPv6 /64); past it new ones from
  /// that address are refused.
  size_t MaxPendingPerAddress = 128;
};

/// Owns the open connections so that the server can close them all at shutdown, and keeps
/// connections that have not logged in few and cheap.
class TConnectionManager {
 public:
  explicit TConnectionManager(TConnectionLimits limits = {}) : FLimits(limits) {}
  /// Adds and starts a connection from address; returns an empty text, or why it was
  /// refused (then it is neither added nor started).
  std::string Start(const std::shared_ptr<TConnection>& connection, const std::string& address);
  /// The connection has logged in: it no longer counts as waiting for its login.
  void LoggedIn(const TConnection* connection);
  /// Forgets a connection that has closed.
  void Remove(const std::shared_ptr<TConnection>& connection);
  /// Closes every connection.
  void StopAll();
  /// Tells every connection that the server drains.
  void DrainAll();
  /// Number of open connections that have not logged in yet.
  size_t PendingCount();
  /// Number of open connections.
  size_t Count();
  /// Number of connections closed so far.
  size_t Closed();

 private:
  struct TPending {
    std::weak_ptr<TConnection> Connection;
    const TConnection* Raw = nullptr;
    std::string Key;
  };
  void ForgetPending(const TConnection* connection);  // FMutex held

  TConnectionLimits FLimits;
  std::mutex FMutex;
  std::set<std::shared_ptr<TConnection>> FConnections;
  size_t FClosed = 0;
  std::list<TPending> FPending;  // oldest first
  std::map<const TConnection*, std::list<TPending>::iterator> FPendingAt;
  std::map<std::string, size_t> FPendingPerKey;
};

}  // namespace ds::server

#pragma once
// A bounded pool of connections to the PostgreSQL store: opened when first needed,
// dropped when broken, so that the store is used again once it is back. A lost link drops
// every idle connection too: after a failover they all lead to the old primary.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/store/PgConnection.h"

namespace ds::server {

class TPgConnectionPool;

/// A connection lent by the pool; it goes back (or, when broken, away) at scope end.
class TPgLease {
 public:
  TPgLease(TPgConnectionPool& pool, std::unique_ptr<TPgConnection> connection, bool reused)
      : FPool(&pool), FConnection(std::move(connection)), FReused(reused) {}
  TPgLease(TPgLease&& other) noexcept = default;
  TPgLease& operator=(TPgLease&&) = delete;
  ~TPgLease();

  TPgConnection& operator*() const { return *FConnection; }
  TPgConnection* operator->() const { return FConnection.get(); }
  /// True when the connection had been used before this lease (it may have died idle).
  bool Reused() const { return FReused; }

 private:
  TPgConnectionPool* FPool;
  std::unique_ptr<TPgConnection> FConnection;
  bool FReused;
};

/// How long calls wait for the store by default while no primary answers (a failover).
inline constexpr std::chrono::milliseconds kDefaultStoreWait = std::chrono::seconds(15);

/// At most MaxSize connections; a caller waits for a free one up to a bound, and for a
/// primary to connect to up to the store wait.
class TPgConnectionPool {
 public:
  TPgConnectionPool(std::string conninfo, size_t maxSize,
                    std::chrono::milliseconds maxWait = std::chrono::seconds(30),
                    std::chrono::milliseconds storeWait = kDefaultStoreWait);

  /// A free connection, a new one while below the bound, or the next one given back. A new
  /// one is tried again while the store does not answer (or answers read-only), until
  /// deadline. Raises EPgError when none is free in time, or the store-unreachable error
  /// (LinkLost) at the deadline.
  TPgLease Acquire(std::chrono::steady_clock::time_point deadline);
  /// Acquire with a deadline the store wait from now.
  TPgLease Acquire() { return Acquire(std::chrono::steady_clock::now() + FStoreWait); }
  /// Connections lent out now.
  size_t InUse() const;
  /// The bound on open connections.
  size_t MaxSize() const { return FMaxSize; }
  /// How long a call waits for a primary before it fails.
  std::chrono::milliseconds StoreWait() const { return FStoreWait; }
  /// The error of a call that waited for the store in vain; cause is the last failure seen.
  EPgError Unreachable(const EPgError& cause) const;
  /// True when the URI names several hosts (a primary and its standbys): a write counts as
  /// done only once a synchronous standby has it too.
  bool ConfirmsOnStandby() const { return FConfirmsOnStandby; }

 private:
  friend class TPgLease;
  void GiveBack(std::unique_ptr<TPgConnection> connection);
  std::unique_ptr<TPgConnection> Connect(std::chrono::steady_clock::time_point deadline) const;

  const std::string FConnInfo;
  const size_t FMaxSize;
  const std::chrono::milliseconds FMaxWait;
  const std::chrono::milliseconds FStoreWait;
  const bool FConfirmsOnStandby;
  mutable std::mutex FMutex;
  std::condition_variable FFreed;
  std::vector<std::unique_ptr<TPgConnection>> FIdle;
  size_t FOpen = 0;  // lent plus idle plus being opened
};

}  // namespace ds::server

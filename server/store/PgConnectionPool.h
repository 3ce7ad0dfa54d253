#pragma once
// A bounded pool of connections to the PostgreSQL store: opened when first needed,
// dropped when broken, so that the store is used again once it is back.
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

/// At most MaxSize connections; a caller waits for a free one up to a bound.
class TPgConnectionPool {
 public:
  TPgConnectionPool(std::string conninfo, size_t maxSize,
                    std::chrono::milliseconds maxWait = std::chrono::seconds(30));

  /// A free connection, a new one while below the bound, or the next one given back.
  /// Raises EPgError when the store cannot be reached or none is free in time.
  TPgLease Acquire();
  /// Connections lent out now.
  size_t InUse() const;
  /// The bound on open connections.
  size_t MaxSize() const { return FMaxSize; }

 private:
  friend class TPgLease;
  void GiveBack(std::unique_ptr<TPgConnection> connection);

  const std::string FConnInfo;
  const size_t FMaxSize;
  const std::chrono::milliseconds FMaxWait;
  mutable std::mutex FMutex;
  std::condition_variable FFreed;
  std::vector<std::unique_ptr<TPgConnection>> FIdle;
  size_t FOpen = 0;  // lent plus idle plus being opened
};

}  // namespace ds::server

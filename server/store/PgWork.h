#pragma once
// Running work on a pooled connection of the PostgreSQL store, and inside a transaction
// that runs again after a serialization failure or a deadlock.
#include <chrono>
#include <random>
#include <thread>
#include <type_traits>

#include "server/store/PgConnectionPool.h"

namespace ds::server {

/// Waits a little longer after each failed attempt, with some spread so that the sessions
/// that collided do not collide again.
inline void PgBackoff(int attempt) {
  thread_local std::minstd_rand random(std::random_device{}());
  const unsigned spread = 10u * static_cast<unsigned>(attempt);
  std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % spread));
}

/// Runs work(connection) on a pooled connection; a connection that died while idle is replaced.
template <class F>
auto WithPgConnection(TPgConnectionPool& pool, F&& work) {
  for (size_t attempt = 0;; ++attempt) {
    TPgLease lease = pool.Acquire();
    const int64_t before = lease->Statements();
    try {
      return work(*lease);
    } catch (const EPgError& e) {
      // An idle connection may have died with a restart of the database: its first
      // statement fails and nothing was done, so a fresh connection takes over.
      const bool diedIdle = lease.Reused() && e.SqlState().empty() && lease->Statements() <= before + 1 &&
                            PQstatus(lease->Handle()) != CONNECTION_OK;
      if (!diedIdle || attempt > pool.MaxSize()) throw;
    }
  }
}

/// Runs work(connection) between begin and COMMIT (unless work ended the transaction), up
/// to attempts times while it fails with a serialization failure or a deadlock.
template <class F>
auto InPgTransaction(TPgConnectionPool& pool, const char* begin, F&& work, int attempts) {
  for (int attempt = 1;; ++attempt) {
    try {
      return WithPgConnection(pool, [&](TPgConnection& db) {
        db.Exec(begin);
        try {
          if constexpr (std::is_void_v<std::invoke_result_t<F&, TPgConnection&>>) {
            work(db);
            if (PQtransactionStatus(db.Handle()) != PQTRANS_IDLE) db.Exec("COMMIT");
          } else {
            auto result = work(db);
            if (PQtransactionStatus(db.Handle()) != PQTRANS_IDLE) db.Exec("COMMIT");
            return result;
          }
        } catch (...) {
          db.RollbackQuietly();
          throw;
        }
      });
    } catch (const EPgError& e) {
      if (!e.Retryable()) throw;
      if (attempt >= attempts)
        throw EDatabaseError("Other sessions changed the same rows at the same time; nothing was changed. "
                             "Try again.");
      PgBackoff(attempt);
    }
  }
}

}  // namespace ds::server

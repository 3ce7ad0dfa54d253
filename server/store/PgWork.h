#pragma once
// Running work on a pooled connection of the PostgreSQL store, again on a new connection
// when the link is lost under it (a failover), and inside a transaction that runs again
// after a serialization failure or a deadlock.
#include <algorithm>
#include <chrono>
#include <optional>
#include <random>
#include <thread>
#include <type_traits>

#include "server/store/PgConnectionPool.h"
#include "server/store/PgStandbyConfirm.h"

namespace ds::server {

/// Waits a little longer after each failed attempt, with some spread so that the sessions
/// that collided do not collide again.
inline void PgBackoff(int attempt) {
  thread_local std::minstd_rand random(std::random_device{}());
  const unsigned spread = 10u * static_cast<unsigned>(attempt);
  std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % spread));
}

/// Whether work may run again on a new connection when the link is lost under it.
enum class TPgRerun {
  /// Reads, and writes that come out the same when run twice.
  Always,
  /// Only when the link was lost before work got anything done (an idle connection that
  /// had died): a long copy that was cut fails instead of starting over unseen.
  IfNothingDone,
};

/// Runs work(connection) on a pooled connection. When the link is lost (the database
/// restarts, or fails over to its standby), work runs again on a new connection as rerun
/// allows, while a primary answers within the pool's store wait; then the store-unreachable
/// error is raised.
template <class F>
auto WithPgConnection(TPgConnectionPool& pool, F&& work, TPgRerun rerun = TPgRerun::Always) {
  using TClock = std::chrono::steady_clock;
  std::optional<TClock::time_point> deadline;
  for (size_t attempt = 0;; ++attempt) {
    TClock::duration pause{};
    {
      TPgLease lease = deadline ? pool.Acquire(*deadline) : pool.Acquire();
      const int64_t before = lease->Statements();
      try {
        return work(*lease);
      } catch (const EPgError& e) {
        if (!e.LinkLost()) throw;
        lease->MarkLinkLost();
        // An idle connection that died with its server fails its first statement, having done nothing.
        const bool diedIdle = lease.Reused() && lease->Statements() <= before + 1;
        if (rerun == TPgRerun::IfNothingDone && !diedIdle) throw;
        const TClock::time_point now = TClock::now();
        if (!deadline) deadline = now + pool.StoreWait();
        if (!diedIdle || attempt > pool.MaxSize()) {
          if (now >= *deadline) throw pool.Unreachable(e);
          pause = std::min<TClock::duration>(std::chrono::milliseconds(200), *deadline - now);
        }
      }
    }
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
  }
}

/// Where a commit must be before it counts as done.
enum class TPgCommitWait {
  /// On a synchronous standby too, when the pool's store has standbys: what a client is told
  /// is saved outlives a failover.
  Standby,
  /// On the primary: records whose loss in a failover misleads no one (logins, the schema).
  Primary,
};

/// Commits the open transaction of db, if any, and confirms it on a standby as the pool and
/// wait ask. A link lost during the COMMIT leaves its outcome unknown: that raises the
/// commit-unknown error, which is never run again blindly.
inline void PgCommit(TPgConnection& db, const TPgConnectionPool& pool, TPgCommitWait wait) {
  if (PQtransactionStatus(db.Handle()) == PQTRANS_IDLE) return;
  try {
    db.Exec("COMMIT");
  } catch (const EPgError& e) {
    if (!e.LinkLost()) throw;
    db.MarkLinkLost();
    throw EPgError("The link to the PostgreSQL store broke during the commit; whether the changes were saved is "
                   "not known (" + e.Message() + ")",
                   EPgError::kCommitUnknown);
  }
  if (wait == TPgCommitWait::Standby && pool.ConfirmsOnStandby())
    ConfirmOnStandby(db, std::chrono::steady_clock::now() + pool.StoreWait());
}

/// Runs work(connection) between begin and COMMIT (unless work ended the transaction), up
/// to attempts times while it fails with a serialization failure or a deadlock. A link lost
/// before the COMMIT rolled everything back: it runs again on a new connection. The commit
/// counts once it is where wait says (PgCommit).
template <class F>
auto InPgTransaction(TPgConnectionPool& pool, const char* begin, F&& work, int attempts,
                     TPgCommitWait wait = TPgCommitWait::Standby) {
  for (int attempt = 1;; ++attempt) {
    try {
      return WithPgConnection(pool, [&](TPgConnection& db) {
        db.Exec(begin);
        try {
          if constexpr (std::is_void_v<std::invoke_result_t<F&, TPgConnection&>>) {
            work(db);
            PgCommit(db, pool, wait);
          } else {
            auto result = work(db);
            PgCommit(db, pool, wait);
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

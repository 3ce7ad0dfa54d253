/*
 * Holds back the success of a write until a synchronous standby has flushed it. ConfirmOnStandby
 * reads the primary's flushed position once, then asks about that same position with growing
 * pauses until a standby has reached it or the deadline passes. CheckStandbyVisible tests
 * beforehand that the role can see the positions this relies on.
 */
#include "server/store/PgStandbyConfirm.h"

#include <algorithm>
#include <thread>

namespace ds::server {
namespace {

// One round trip in the common case: the primary's flushed position and whether a
// synchronous standby has it. Others' commits may have moved the position past this one's
// by a little: then the standby is asked again for that position.
constexpr const char* kFirstSql =
    "SELECT here::text, EXISTS (SELECT 1 FROM pg_stat_replication WHERE sync_state IN ('sync', 'quorum') "
    "AND flush_lsn >= here) FROM pg_current_wal_flush_lsn() AS here";
constexpr const char* kAgainSql =
    "SELECT EXISTS (SELECT 1 FROM pg_stat_replication WHERE sync_state IN ('sync', 'quorum') "
    "AND flush_lsn >= $1::text::pg_lsn)";

// The COMMIT has already succeeded, so a plain lost-link error would wrongly tell the caller that
// nothing was kept. The commit-unknown code makes LinkLost false and CommitUnknown true; other
// errors pass unchanged.
template <class F>
auto Asking(TPgConnection& db, F&& ask) {
  try {
    return ask();
  } catch (const EPgError& e) {
    if (!e.LinkLost()) throw;
    db.MarkLinkLost();
    throw EPgError("The link to the PostgreSQL store broke before a standby confirmed the commit; whether the "
                   "changes outlive a failover is not known (" + e.Message() + ")",
                   EPgError::kCommitUnknown);
  }
}

}  // namespace

void ConfirmOnStandby(TPgConnection& db, std::chrono::steady_clock::time_point deadline) {
  const auto start = std::chrono::steady_clock::now();
  std::string position;
  bool confirmed = Asking(db, [&] {
    TPgResult result = db.Run(kFirstSql, TPgParams());
    const TPgRow row(result.get(), 0);
    position = std::string(row.Bytes(0));
    return row.Int(1) != 0;
  });
  auto pause = std::chrono::milliseconds(1);
  while (!confirmed) {
    const auto now = std::chrono::steady_clock::now();
    // Checked only after an answer, so even a deadline already past allows one question.
    if (now >= deadline) {
      const auto waited = std::chrono::duration_cast<std::chrono::seconds>(now - start).count();
      throw EPgCommitUnconfirmed(
          "The changes were committed on the database's primary, but no standby confirmed them within " +
          std::to_string(waited) + " s: whether they outlive a failover is not known yet");
    }
    // Pauses run 1, 2, 4 up to 64 ms, then stay at 100. The last is cut to the time left, so one
    // more question follows it.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(100));
    confirmed = Asking(db, [&] {
      TPgResult result = db.Run(kAgainSql, TPgParams().AddText(position));
      return TPgRow(result.get(), 0).Int(0) != 0;
    });
  }
}

void CheckStandbyVisible(TPgConnection& db) {
  TPgResult result = db.Exec(
      "SELECT pg_has_role('pg_read_all_stats', 'USAGE') OR (SELECT rolsuper FROM pg_roles WHERE rolname = current_user), "
      "current_user");
  // Exec returns text, where a true boolean is the letter t.
  if (std::string(PQgetvalue(result.get(), 0, 0)) == "t") return;
  const std::string role = PQgetvalue(result.get(), 0, 1);
  throw EDatabaseError("The store URI names several database hosts, so every commit is confirmed on a synchronous "
                       "standby, but the role " + role + " cannot see the standbys' positions; grant it that "
                       "(GRANT pg_read_all_stats TO " + role + ")");
}

}  // namespace ds::server

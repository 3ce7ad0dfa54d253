#pragma once
// Confirming that a commit reached a synchronous standby. PostgreSQL answers a COMMIT as
// soon as it is on the primary alone whenever synchronous replication is off, and turns it
// off while its standby is judged lost (pg_auto_failover's wait_primary): waiting commits
// are then released as committed. Such a commit is gone after a failover, so the server
// reports a write as done only once a standby in the synchronous set has flushed it.
#include <chrono>

#include "server/store/PgConnection.h"

namespace ds::server {

/// A write committed on the primary that no synchronous standby confirmed within the bound:
/// it is kept unless the store fails over before a standby has it. On the wire it is the
/// unknown outcome of an apply, which its client settles by the apply id later.
class EPgCommitUnconfirmed : public EDatabaseError {
 public:
  using EDatabaseError::EDatabaseError;
  const char* ClassName() const override { return "EApplyOutcomeUnknown"; }
};

/// Right after a COMMIT that succeeded on db: returns once a standby whose sync_state is
/// sync or quorum has flushed the primary's WAL as far as it is flushed now (so the commit
/// too), asking again until deadline. Raises EPgCommitUnconfirmed at the deadline, and the
/// commit-unknown EPgError when the link is lost meanwhile.
void ConfirmOnStandby(TPgConnection& db, std::chrono::steady_clock::time_point deadline);

/// Raises EDatabaseError unless db's role may read the standbys' positions (superuser, or
/// a member of pg_read_all_stats); without that every confirmation would fail.
void CheckStandbyVisible(TPgConnection& db);

}  // namespace ds::server

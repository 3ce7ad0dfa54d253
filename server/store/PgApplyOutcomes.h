#pragma once
// The kept outcomes of applies in the PostgreSQL store. An apply claims its id first thing
// in its transaction, so a second apply or a question about the same id waits for it (the
// row is the lock) and then sees its outcome.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "server/store/ApplyOutcome.h"
#include "server/store/PgConnection.h"

namespace ds::server {

/// The table of kept outcomes, made when the database lacks it.
extern const char* const kPgApplyOutcomeTableSql;
/// First in the apply's transaction: claims the id (waiting while another apply of it runs).
/// Forgets the stamp's settled ids first. Raises EApplyRepeated when the id has an outcome
/// already, and refuses the apply when its user has too many.
void ClaimPgApply(TPgConnection& db, const TApplyStamp& stamp);
/// Last in the apply's transaction: keeps its answer.
void FinishPgApply(TPgConnection& db, const TApplyStamp& stamp, const std::string& answer);
/// The outcome kept for id, if any (an apply under way has none yet).
std::optional<TApplyOutcome> FindPgApplyOutcome(TPgConnection& db, const std::string& id);
/// In a transaction of its own: the outcome of id; with none, and no apply of it ending
/// within wait, marks it not applied for good. Running when an apply of it still runs.
TApplyOutcome SettlePgApply(TPgConnection& db, const TApplyStamp& stamp, std::chrono::milliseconds wait);
/// Keeps an outcome unless the id has one (forgetting the stamp's settled ids, as the claim does).
void KeepPgApplyOutcome(TPgConnection& db, const TApplyStamp& stamp, TApplyState state, const std::string& text);
/// Forgets the outcomes of ids that are user's and done or failed; ids unknown, or of
/// another user, are passed over. Returns how many.
int64_t ForgetPgApplyOutcomes(TPgConnection& db, const std::string& user, const std::vector<std::string>& ids);
/// Drops the outcomes made before cutoff (seconds since 1970); returns how many.
int64_t PrunePgApplyOutcomes(TPgConnection& db, int64_t cutoff);

}  // namespace ds::server

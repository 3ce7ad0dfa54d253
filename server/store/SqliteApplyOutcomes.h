#pragma once
// The kept outcomes of applies in the SQLite store; the caller holds the connection.
#include <optional>
#include <string>
#include <vector>

#include "server/store/ApplyOutcome.h"
#include "server/store/SqliteConnection.h"

namespace ds::server {

/// Creates the table of kept outcomes when the database lacks it.
void CreateApplyOutcomeTable(TSqliteConnection& db);
/// The outcome kept for id, if any.
std::optional<TApplyOutcome> FindSqliteApplyOutcome(TSqliteConnection& db, const std::string& id);
/// Inside the apply's transaction, before its commit: keeps its answer. Raises EApplyRepeated
/// when the id has an outcome already, and refuses the apply when its user has too many.
void StampSqliteApply(TSqliteConnection& db, const TApplyStamp& stamp, const std::string& answer);
/// Keeps an outcome unless the id has one; true when this one was kept.
bool KeepSqliteApplyOutcome(TSqliteConnection& db, const TApplyStamp& stamp, TApplyState state,
                            const std::string& text);
/// Forgets the outcomes of ids that are user's and done or failed, other than keepId (the
/// apply under way); ids unknown, or of another user, are passed over. Returns how many.
int64_t ForgetSqliteApplyOutcomes(TSqliteConnection& db, const std::string& user, const std::vector<std::string>& ids,
                                  const std::string& keepId = std::string());
/// Drops the outcomes made before cutoff (seconds since 1970); returns how many.
int64_t PruneSqliteApplyOutcomes(TSqliteConnection& db, int64_t cutoff);

}  // namespace ds::server

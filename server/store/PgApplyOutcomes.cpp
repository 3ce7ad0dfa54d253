#include "server/store/PgApplyOutcomes.h"

namespace ds::server {
namespace {

// Forgets the settled ids of the stamp ($6, a text array) that are its user's ($2) and done
// or failed, never the stamp's own id ($1); the statement that follows reads the forgotten
// rows' times from it. Rows of applies still under way are not visible to it.
constexpr const char* kForgetSql =
    "WITH forgotten AS (DELETE FROM APPLY_OUTCOME WHERE APPLY_ID = ANY($6::text[]) AND USER_NAME = $2 "
    "AND APPLY_ID <> $1 AND STATE IN ('done', 'failed') RETURNING CREATED) ";

constexpr const char* kInsertSql =
    "INSERT INTO APPLY_OUTCOME (APPLY_ID, USER_NAME, CREATED, STATE, OUTCOME) VALUES ($1, $2, $3, $4, $5) "
    "ON CONFLICT (APPLY_ID) DO NOTHING";

// The ids as a PostgreSQL array literal; each is checked to be hexadecimal digits, which
// need no quoting.
std::string IdArray(const std::vector<std::string>& ids) {
  std::string text = "{";
  for (const std::string& id : ids) {
    CheckApplyId(id);
    if (text.size() > 1) text += ',';
    text += id;
  }
  return text + "}";
}

// The row's values, $1 to $5 of kInsertSql.
TPgParams RowParams(const TApplyStamp& stamp, TApplyState state, const std::string& text) {
  TPgParams params;
  params.AddText(stamp.Id).AddText(stamp.User).AddInt(stamp.Time).AddText(ApplyStateName(state)).AddText(text);
  return params;
}

// The row's values and the settled ids, for kForgetSql followed by kInsertSql.
TPgParams StampParams(const TApplyStamp& stamp, TApplyState state, const std::string& text) {
  TPgParams params = RowParams(stamp, state, text);
  params.AddText(IdArray(stamp.Settled));
  return params;
}

// True when the row was inserted; false when the id had one (committed, or committed while
// this statement waited for the transaction that holds it).
bool Insert(TPgConnection& db, const TApplyStamp& stamp, TApplyState state, const std::string& text) {
  TPgResult result = db.Run(kInsertSql, RowParams(stamp, state, text));
  return ChangedRows(result.get()) > 0;
}

}  // namespace

const char* const kPgApplyOutcomeTableSql =
    "CREATE TABLE IF NOT EXISTS APPLY_OUTCOME (APPLY_ID TEXT COLLATE \"C\" PRIMARY KEY, "
    "USER_NAME TEXT COLLATE \"C\" NOT NULL, CREATED BIGINT NOT NULL, STATE TEXT NOT NULL, OUTCOME TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS APPLY_OUTCOME_BY_USER ON APPLY_OUTCOME (USER_NAME, CREATED);"
    "CREATE INDEX IF NOT EXISTS APPLY_OUTCOME_BY_AGE ON APPLY_OUTCOME (CREATED)";

void ClaimPgApply(TPgConnection& db, const TApplyStamp& stamp) {
  // One round trip: the settled ids forgotten, the row, and the user's kept outcomes before
  // it (the count sees the statement's snapshot, the forgotten rows still in it).
  TPgParams params = StampParams(stamp, TApplyState::Running, std::string());
  params.AddInt(stamp.Time - stamp.KeepSeconds);
  TPgResult claimed =
      db.Run(std::string(kForgetSql) + kInsertSql +
                 " RETURNING (SELECT count(*) FROM APPLY_OUTCOME WHERE USER_NAME = $2 AND CREATED >= $7) - "
                 "(SELECT count(*) FROM forgotten WHERE CREATED >= $7)",
             params);
  if (PQntuples(claimed.get()) == 0) throw EApplyRepeated("The apply id has an outcome already");
  if (TPgRow(claimed.get(), 0).Int(0) >= stamp.MaxPerUser) RaiseTooManyApplies(stamp);
}

void FinishPgApply(TPgConnection& db, const TApplyStamp& stamp, const std::string& answer) {
  TPgParams params;
  params.AddText(stamp.Id).AddText(answer);
  db.Run("UPDATE APPLY_OUTCOME SET STATE = 'done', OUTCOME = $2 WHERE APPLY_ID = $1", params);
}

std::optional<TApplyOutcome> FindPgApplyOutcome(TPgConnection& db, const std::string& id) {
  TPgParams params;
  params.AddText(id);
  TPgResult result = db.Run("SELECT STATE, OUTCOME, USER_NAME FROM APPLY_OUTCOME WHERE APPLY_ID = $1", params);
  if (PQntuples(result.get()) == 0) return std::nullopt;
  const TPgRow row(result.get(), 0);
  return TApplyOutcome{ApplyStateFromName(row.Bytes(0)), std::string(row.Bytes(1)), std::string(row.Bytes(2))};
}

TApplyOutcome SettlePgApply(TPgConnection& db, const TApplyStamp& stamp, std::chrono::milliseconds wait) {
  db.Exec("BEGIN");
  try {
    db.Exec(("SET LOCAL lock_timeout = " + std::to_string(std::max<int64_t>(1, wait.count()))).c_str());
    TApplyOutcome outcome;
    if (Insert(db, stamp, TApplyState::NotApplied, std::string())) {
      outcome = {TApplyState::NotApplied, std::string(), stamp.User};
    } else {
      // The statement sees what committed while the insert waited.
      outcome = FindPgApplyOutcome(db, stamp.Id).value_or(TApplyOutcome{TApplyState::Running, {}, stamp.User});
      // A commit is seen here as soon as the primary has it, before a synchronous standby
      // may have confirmed it; this transaction's own write makes its commit wait for the
      // standby, and with it for every commit before, so what it answers outlives a failover.
      TPgParams id;
      id.AddText(stamp.Id);
      db.Run("UPDATE APPLY_OUTCOME SET CREATED = CREATED WHERE APPLY_ID = $1", id);
    }
    db.Exec("COMMIT");
    return outcome;
  } catch (const EPgError& e) {
    db.RollbackQuietly();
    if (e.SqlState() == "55P03") return {TApplyState::Running, std::string(), stamp.User};  // lock_not_available
    throw;
  } catch (...) {
    db.RollbackQuietly();
    throw;
  }
}

void KeepPgApplyOutcome(TPgConnection& db, const TApplyStamp& stamp, TApplyState state, const std::string& text) {
  db.Run(std::string(kForgetSql) + kInsertSql, StampParams(stamp, state, text));
}

int64_t ForgetPgApplyOutcomes(TPgConnection& db, const std::string& user, const std::vector<std::string>& ids) {
  if (ids.empty()) return 0;
  TPgParams params;
  params.AddText(user).AddText(IdArray(ids));
  TPgResult result = db.Run(
      "DELETE FROM APPLY_OUTCOME WHERE APPLY_ID = ANY($2::text[]) AND USER_NAME = $1 AND STATE IN ('done', 'failed')",
      params);
  return ChangedRows(result.get());
}

int64_t PrunePgApplyOutcomes(TPgConnection& db, int64_t cutoff) {
  TPgParams params;
  params.AddInt(cutoff);
  TPgResult result = db.Run("DELETE FROM APPLY_OUTCOME WHERE CREATED < $1", params);
  return ChangedRows(result.get());
}

}  // namespace ds::server

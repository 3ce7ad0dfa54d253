#include "server/store/SqliteApplyOutcomes.h"

namespace ds::server {

void CreateApplyOutcomeTable(TSqliteConnection& db) {
  // Every apply writes a row here in its transaction: two trees only (the rows by id, and
  // the user's by age for the limit); pruning, every few minutes, reads the table through.
  db.Exec(
      "CREATE TABLE IF NOT EXISTS APPLY_OUTCOME (APPLY_ID TEXT PRIMARY KEY, USER_NAME TEXT NOT NULL, "
      "CREATED INTEGER NOT NULL, STATE TEXT NOT NULL, OUTCOME TEXT NOT NULL) STRICT, WITHOUT ROWID");
  db.Exec("CREATE INDEX IF NOT EXISTS APPLY_OUTCOME_BY_USER ON APPLY_OUTCOME (USER_NAME, CREATED)");
}

std::optional<TApplyOutcome> FindSqliteApplyOutcome(TSqliteConnection& db, const std::string& id) {
  auto stmt = db.Prepare("SELECT STATE, OUTCOME, USER_NAME FROM APPLY_OUTCOME WHERE APPLY_ID = ?1");
  stmt.Bind(1, id);
  if (!stmt.Step()) return std::nullopt;
  return TApplyOutcome{ApplyStateFromName(stmt.ColumnText(0)), stmt.ColumnText(1), stmt.ColumnText(2)};
}

void StampSqliteApply(TSqliteConnection& db, const TApplyStamp& stamp, const std::string& answer) {
  // What the client has the answer of no longer counts against its user.
  ForgetSqliteApplyOutcomes(db, stamp.User, stamp.Settled, stamp.Id);
  // The user's kept outcome that would be one too many, were this one kept as well.
  auto full = db.Prepare(
      "SELECT CREATED FROM APPLY_OUTCOME WHERE USER_NAME = ?1 AND CREATED >= ?2 ORDER BY CREATED DESC "
      "LIMIT 1 OFFSET ?3");
  full.Bind(1, stamp.User).Bind(2, int64_t{stamp.Time - stamp.KeepSeconds}).Bind(3, int64_t{stamp.MaxPerUser - 1});
  if (full.Step()) RaiseTooManyApplies(stamp);
  if (!KeepSqliteApplyOutcome(db, stamp, TApplyState::Done, answer))
    throw EApplyRepeated("The apply id has an outcome already");
}

bool KeepSqliteApplyOutcome(TSqliteConnection& db, const TApplyStamp& stamp, TApplyState state,
                            const std::string& text) {
  auto stmt = db.Prepare(
      "INSERT OR IGNORE INTO APPLY_OUTCOME (APPLY_ID, USER_NAME, CREATED, STATE, OUTCOME) VALUES (?1, ?2, ?3, ?4, ?5)");
  stmt.Bind(1, stamp.Id).Bind(2, stamp.User).Bind(3, int64_t{stamp.Time});
  stmt.Bind(4, std::string(ApplyStateName(state))).Bind(5, text);
  stmt.Run();
  return db.Changes() > 0;
}

int64_t ForgetSqliteApplyOutcomes(TSqliteConnection& db, const std::string& user, const std::vector<std::string>& ids,
                                  const std::string& keepId) {
  if (ids.empty()) return 0;
  std::string sql =
      "DELETE FROM APPLY_OUTCOME WHERE USER_NAME = ?1 AND APPLY_ID <> ?2 AND STATE IN ('done', 'failed') "
      "AND APPLY_ID IN (";
  for (size_t i = 0; i < ids.size(); ++i) sql += (i ? ", ?" : "?") + std::to_string(i + 3);
  sql += ")";
  auto stmt = db.Prepare(sql);
  stmt.Bind(1, user).Bind(2, keepId);
  for (size_t i = 0; i < ids.size(); ++i) stmt.Bind(static_cast<int>(i + 3), ids[i]);
  stmt.Run();
  return db.Changes();
}

int64_t PruneSqliteApplyOutcomes(TSqliteConnection& db, int64_t cutoff) {
  auto stmt = db.Prepare("DELETE FROM APPLY_OUTCOME WHERE CREATED < ?1");
  stmt.Bind(1, int64_t{cutoff});
  stmt.Run();
  return db.Changes();
}

}  // namespace ds::server

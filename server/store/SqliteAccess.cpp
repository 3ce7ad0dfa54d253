// TSqliteStore: users, roles, the audit trail and the failed-login counts.
#include "server/store/SqliteAudit.h"
#include "server/store/SqliteStore.h"

namespace ds::server {
namespace {

// The statements of one store operation in one transaction, rolled back on any fault.
template <class F>
auto InSqliteTransaction(TSqliteConnection& db, F&& work) {
  // IMMEDIATE takes SQLite's write lock at the start, so a busy database is reported here, before
  // work has run, and not halfway through at the first write. It stands outside the try because a
  // BEGIN that fails leaves nothing to roll back. Callers hold FMutex, as the connection is shared
  // and SQLite does not nest BEGIN.
  db.Exec("BEGIN IMMEDIATE");
  try {
    // A void result cannot be held in a variable across the COMMIT, hence the two branches.
    if constexpr (std::is_void_v<decltype(work())>) {
      work();
      db.Exec("COMMIT");
    } else {
      // Only an exception rolls back: a work that returns false still commits, so it must return
      // before writing anything it does not want kept.
      auto result = work();
      db.Exec("COMMIT");
      return result;
    }
  } catch (...) {
    // Reached too when COMMIT itself raises, which can leave the transaction open on the shared
    // connection.
    db.RollbackQuietly();
    throw;
  }
}

// Reads two adjacent columns, the role at first and the locked flag right after it, so a SELECT
// must list ROLE, LOCKED in that order. A role text that names no known role counts as Reader.
TUserStanding ReadStanding(const TSqliteStatement& stmt, int first) {
  return TUserStanding{UserRoleFromName(stmt.ColumnText(first)).value_or(TUserRole::Reader),
                       stmt.ColumnInt(first + 1) != 0};
}

}  // namespace

// Takes no lock and opens no transaction: the caller holds the connection. Called inside
// InSqliteTransaction, a failure here also undoes the change being audited.
void InsertAuditRow(TSqliteConnection& db, const TAuditEntry& entry) {
  auto stmt = db.Prepare(
      "INSERT INTO AUDIT (AT_MS, USER_NAME, ADDRESS, INSTANCE, ACTION, OUTCOME, DETAIL, APPLY_ID) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  stmt.Bind(1, entry.TimeMs).Bind(2, entry.User).Bind(3, entry.Address).Bind(4, entry.Instance);
  stmt.Bind(5, entry.Action).Bind(6, entry.Outcome).Bind(7, entry.Detail);
  // An apply id that is empty is stored as NULL, which ListAudit turns back into text with
  // coalesce.
  stmt.Bind(8, entry.ApplyId.empty() ? TStoreValue() : TStoreValue(entry.ApplyId)).Run();
}

std::optional<TUserStanding> TSqliteStore::UserStanding(const std::string& userName) {
  static const std::string sql = "SELECT ROLE, LOCKED FROM USERS WHERE USER_NAME = ?1";
  // Asked before every call: a read-only connection does not wait for a long apply.
  if (FReadPool) {
    TSqliteReadLease db = FReadPool->Acquire();
    auto stmt = db->Prepare(sql);
    stmt.Bind(1, userName);
    if (!stmt.Step()) return std::nullopt;
    return ReadStanding(stmt, 0);
  }
  // Without a read pool the query runs on the writer's connection, which FMutex guards.
  std::lock_guard lock(FMutex);
  auto stmt = FDb->Prepare(sql);
  stmt.Bind(1, userName);
  if (!stmt.Step()) return std::nullopt;
  return ReadStanding(stmt, 0);
}

void TSqliteStore::SaveUser(const TUserVerifier& user, std::optional<TUserRole> role, const TAuditEntry& entry) {
  std::lock_guard lock(FMutex);
  InSqliteTransaction(*FDb, [&] {
    // On a conflict only the listed columns change, so an existing user's LOCKED, LAST_LOGIN_MS
    // and FAILED_LOGINS survive a new password.
    auto stmt = FDb->Prepare(
        "INSERT INTO USERS (USER_NAME, SALT, ITERATIONS, STORED_KEY, SERVER_KEY, ROLE) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
        "ON CONFLICT (USER_NAME) DO UPDATE SET SALT = excluded.SALT, ITERATIONS = excluded.ITERATIONS, "
        "STORED_KEY = excluded.STORED_KEY, SERVER_KEY = excluded.SERVER_KEY, "
        "ROLE = CASE WHEN ?7 THEN excluded.ROLE ELSE USERS.ROLE END");
    stmt.Bind(1, user.UserName).BindBlob(2, user.Salt).Bind(3, static_cast<int64_t>(user.Iterations));
    stmt.BindBlob(4, user.StoredKey).BindBlob(5, user.ServerKey);
    // A new row needs some role, so Reader is bound when none is given; for an existing user ?7 is
    // then 0 and the stored role stays.
    stmt.Bind(6, std::string(UserRoleName(role.value_or(TUserRole::Reader))));
    stmt.Bind(7, static_cast<int64_t>(role.has_value())).Run();
    InsertAuditRow(*FDb, entry);
  });
}

bool TSqliteStore::ChangeUser(const std::string& userName, std::optional<TUserRole> role, std::optional<bool> locked,
                              const TAuditEntry& entry) {
  std::lock_guard lock(FMutex);
  return InSqliteTransaction(*FDb, [&] {
    // A NULL parameter keeps the column's value: with no role and locked = true, ?2 is NULL and ?3
    // is 1, so ROLE stays and LOCKED becomes 1.
    auto stmt = FDb->Prepare(
        "UPDATE USERS SET ROLE = coalesce(?2, ROLE), LOCKED = coalesce(?3, LOCKED) WHERE USER_NAME = ?1");
    stmt.Bind(1, userName);
    stmt.Bind(2, role ? TStoreValue(std::string(UserRoleName(*role))) : TStoreValue());
    stmt.Bind(3, locked ? TStoreValue(static_cast<int64_t>(*locked)) : TStoreValue()).Run();
    // Zero rows means no such user, and nothing is audited. The count must be read before
    // InsertAuditRow, whose own insert would replace it.
    if (FDb->Changes() == 0) return false;
    InsertAuditRow(*FDb, entry);
    return true;
  });
}

bool TSqliteStore::DeleteUser(const std::string& userName, const TAuditEntry& entry) {
  std::lock_guard lock(FMutex);
  return InSqliteTransaction(*FDb, [&] {
    FDb->Prepare("DELETE FROM USERS WHERE USER_NAME = ?1").Bind(1, userName).Run();
    if (FDb->Changes() == 0) return false;
    InsertAuditRow(*FDb, entry);
    return true;
  });
}

std::vector<TUserInfo> TSqliteStore::ListUsers() {
  std::lock_guard lock(FMutex);
  auto stmt = FDb->Prepare(
      "SELECT USER_NAME, ROLE, LOCKED, LAST_LOGIN_MS, FAILED_LOGINS FROM USERS ORDER BY USER_NAME");
  std::vector<TUserInfo> users;
  while (stmt.Step()) {
    TUserInfo user;
    user.UserName = stmt.ColumnText(0);
    const TUserStanding standing = ReadStanding(stmt, 1);
    user.Role = standing.Role;
    user.Locked = standing.Locked;
    // NULL until RecordLogin has stored a first successful login; the field then keeps its
    // default.
    if (!stmt.ColumnIsNull(3)) user.LastLoginMs = stmt.ColumnInt(3);
    user.FailedLogins = stmt.ColumnInt(4);
    users.push_back(std::move(user));
  }
  return users;
}

void TSqliteStore::RecordLogin(const TAuditEntry& entry, bool succeeded) {
  std::lock_guard lock(FMutex);
  InSqliteTransaction(*FDb, [&] {
    // A name without a USERS row updates nothing, yet the attempt is still audited below.
    if (succeeded)
      FDb->Prepare("UPDATE USERS SET LAST_LOGIN_MS = ?2, FAILED_LOGINS = 0 WHERE USER_NAME = ?1")
          .Bind(1, entry.User)
          .Bind(2, entry.TimeMs)
          .Run();
    else
      FDb->Prepare("UPDATE USERS SET FAILED_LOGINS = FAILED_LOGINS + 1 WHERE USER_NAME = ?1").Bind(1, entry.User).Run();
    InsertAuditRow(*FDb, entry);
  });
}

void TSqliteStore::AddAudit(const TAuditEntry& entry) {
  std::lock_guard lock(FMutex);
  // A single statement is its own transaction in SQLite, so no BEGIN is needed.
  InsertAuditRow(*FDb, entry);
}

std::vector<TAuditEntry> TSqliteStore::ListAudit(const TAuditQuery& query) {
  std::lock_guard lock(FMutex);
  // The column order must follow TAuditEntry's field order, since the entries are filled by
  // position. SEQ orders entries of the same millisecond.
  auto stmt = FDb->Prepare(
      "SELECT AT_MS, USER_NAME, ADDRESS, INSTANCE, ACTION, OUTCOME, DETAIL, coalesce(APPLY_ID, '') FROM AUDIT "
      "WHERE AT_MS >= ?1 AND (?2 = '' OR USER_NAME = ?2) ORDER BY AT_MS, SEQ");
  stmt.Bind(1, query.SinceMs).Bind(2, query.User);
  std::vector<TAuditEntry> entries;
  while (stmt.Step())
    entries.push_back({stmt.ColumnInt(0), stmt.ColumnText(1), stmt.ColumnText(2), stmt.ColumnText(3),
                       stmt.ColumnText(4), stmt.ColumnText(5), stmt.ColumnText(6), stmt.ColumnText(7)});
  return entries;
}

int64_t TSqliteStore::PruneAudit(int64_t beforeMs) {
  std::lock_guard lock(FMutex);
  FDb->Prepare("DELETE FROM AUDIT WHERE AT_MS < ?1").Bind(1, beforeMs).Run();
  return FDb->Changes();
}

int64_t TSqliteStore::AddLoginFailure(const std::string& key, int64_t nowMs, int64_t memoryMs) {
  std::lock_guard lock(FMutex);
  return InSqliteTransaction(*FDb, [&] {
    // Drops stale counts of all keys first, so an expired count restarts at 1. With nowMs 100000
    // and memoryMs 60000 the limit is 40000: a row last touched at 39999 goes, one at 40000 stays
    // and is raised. As LAST_MS moves with each failure, the memory runs from the latest one.
    FDb->Prepare("DELETE FROM LOGIN_FAILURES WHERE LAST_MS < ?1").Bind(1, nowMs - memoryMs).Run();
    FDb->Prepare(
           "INSERT INTO LOGIN_FAILURES (KEY, FAILURES, LAST_MS) VALUES (?1, 1, ?2) "
           "ON CONFLICT (KEY) DO UPDATE SET FAILURES = FAILURES + 1, LAST_MS = excluded.LAST_MS")
        .Bind(1, key)
        .Bind(2, nowMs)
        .Run();
    auto count = FDb->Prepare("SELECT FAILURES FROM LOGIN_FAILURES WHERE KEY = ?1");
    count.Bind(1, key);
    return count.Step() ? count.ColumnInt(0) : int64_t{0};
  });
}

int64_t TSqliteStore::LoginFailures(const std::string& key, int64_t nowMs, int64_t memoryMs) {
  std::lock_guard lock(FMutex);
  // Filters by the same limit as AddLoginFailure instead of deleting, so asking changes nothing
  // and an expired row counts as 0.
  auto stmt = FDb->Prepare("SELECT FAILURES FROM LOGIN_FAILURES WHERE KEY = ?1 AND LAST_MS >= ?2");
  stmt.Bind(1, key).Bind(2, nowMs - memoryMs);
  return stmt.Step() ? stmt.ColumnInt(0) : 0;
}

void TSqliteStore::ClearLoginFailures(const std::string& key) {
  std::lock_guard lock(FMutex);
  FDb->Prepare("DELETE FROM LOGIN_FAILURES WHERE KEY = ?1").Bind(1, key).Run();
}

}  // namespace ds::server

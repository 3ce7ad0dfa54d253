// TPostgresStore: users, roles, the audit trail and the failed-login counts.
#include "server/store/PgAudit.h"
#include "server/store/PgWork.h"
#include "server/store/PostgresStore.h"

namespace ds::server {
namespace {

// Copies the bytes, so the string outlives the result the row reads from.
std::string Text(const TPgRow& row, int column) { return std::string(row.Bytes(column)); }

// Expects the role in column first and LOCKED right after it, so a query must select the two side
// by side. A role name that is not known reads as Reader.
TUserStanding ReadStanding(const TPgRow& row, int first) {
  return TUserStanding{UserRoleFromName(Text(row, first)).value_or(TUserRole::Reader), row.Int(first + 1) != 0};
}

// Adds exactly one parameter either way, which keeps the numbers of those after it fixed; the null
// stands for "leave the role as it is".
TPgParams RoleParam(TPgParams params, std::optional<TUserRole> role) {
  if (role) params.AddText(UserRoleName(*role));
  else params.Add(TStoreValue(), TFieldKind::AnsiString);
  return params;
}

}  // namespace

// Runs on the caller's connection, so inside a transaction the entry is kept or dropped together
// with the change it records. The parameters must stay in the order of the column list.
void InsertAuditRow(TPgConnection& db, const TAuditEntry& entry) {
  TPgParams params;
  params.AddInt(entry.TimeMs).AddText(entry.User).AddText(entry.Address).AddText(entry.Instance);
  params.AddText(entry.Action).AddText(entry.Outcome).AddText(entry.Detail);
  // No apply id is stored as null; ListAudit turns it back into empty text.
  params.Add(entry.ApplyId.empty() ? TStoreValue() : TStoreValue(entry.ApplyId), TFieldKind::AnsiString);
  db.Run("INSERT INTO AUDIT (AT_MS, USER_NAME, ADDRESS, INSTANCE, ACTION, OUTCOME, DETAIL, APPLY_ID) "
         "VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
         params);
}

// Each part is probed for and made only when it is lacking, so a second run changes nothing. USERS
// must exist already, and its new columns must come before the trigger, which names ROLE and
// LOCKED.
void CreatePgAccessTables(TPgConnection& db) {
  // The ROLE column answers for all four added below. Names are compared in lower case because
  // PostgreSQL folds unquoted names.
  TPgResult has = db.Exec(
      "SELECT COUNT(*) FROM information_schema.columns WHERE table_schema = current_schema() "
      "AND table_name = 'users' AND column_name = 'role'");
  if (std::string(PQgetvalue(has.get(), 0, 0)) == "0") {
    // The defaults also fill the rows already there: an existing user becomes an unlocked admin
    // with no failed logins and no last login.
    db.Exec(R"SQL(
ALTER TABLE USERS ADD COLUMN ROLE TEXT COLLATE "C" NOT NULL DEFAULT 'admin' CHECK (ROLE IN ('reader', 'editor', 'admin'));
ALTER TABLE USERS ADD COLUMN LOCKED INTEGER NOT NULL DEFAULT 0 CHECK (LOCKED IN (0, 1));
ALTER TABLE USERS ADD COLUMN LAST_LOGIN_MS BIGINT;
ALTER TABLE USERS ADD COLUMN FAILED_LOGINS INTEGER NOT NULL DEFAULT 0;
)SQL");
  }
  // Every change of who may do what moves the count and tells the listening servers, in
  // the transaction of the change (a notification goes out only when that commits).
  TPgResult changes = db.Exec("SELECT to_regclass('user_changes') IS NOT NULL");
  if (std::string(PQgetvalue(changes.get(), 0, 0)) != "t") {
    // The check on ONE together with the primary key holds USER_CHANGES to a single row, which the
    // trigger's UPDATE without a WHERE relies on. The trigger fires on updates that name ROLE or
    // LOCKED in their SET list, so the login updates of RecordLogin do not move the version.
    db.Exec(R"SQL(
CREATE TABLE USER_CHANGES (
  ONE INTEGER PRIMARY KEY CHECK (ONE = 1),
  VERSION BIGINT NOT NULL
);
INSERT INTO USER_CHANGES (ONE, VERSION) VALUES (1, 0);
CREATE FUNCTION DS_USERS_CHANGED() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  UPDATE USER_CHANGES SET VERSION = VERSION + 1;
  PERFORM pg_notify('ds_user_changes', '');
  RETURN NULL;
END $$;
CREATE TRIGGER USERS_STANDING AFTER INSERT OR DELETE OR UPDATE OF ROLE, LOCKED ON USERS
FOR EACH STATEMENT EXECUTE FUNCTION DS_USERS_CHANGED();
)SQL");
  }
  // AUDIT answers for LOGIN_FAILURES as well, since one script makes both; a table added to that
  // script later would not reach a database that already has AUDIT.
  TPgResult audit = db.Exec("SELECT to_regclass('audit') IS NOT NULL");
  if (std::string(PQgetvalue(audit.get(), 0, 0)) == "t") return;
  db.Exec(R"SQL(
CREATE TABLE AUDIT (
  SEQ BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  AT_MS BIGINT NOT NULL,
  USER_NAME TEXT COLLATE "C" NOT NULL,
  ADDRESS TEXT COLLATE "C" NOT NULL,
  INSTANCE TEXT COLLATE "C" NOT NULL,
  ACTION TEXT COLLATE "C" NOT NULL,
  OUTCOME TEXT COLLATE "C" NOT NULL,
  DETAIL TEXT COLLATE "C" NOT NULL,
  APPLY_ID TEXT COLLATE "C"
);
CREATE INDEX AUDIT_BY_TIME ON AUDIT (AT_MS);
CREATE TABLE LOGIN_FAILURES (
  KEY TEXT COLLATE "C" PRIMARY KEY,
  FAILURES INTEGER NOT NULL,
  LAST_MS BIGINT NOT NULL
);
)SQL");
}

// Nothing means there is no such user, which differs from a locked one.
std::optional<TUserStanding> TPostgresStore::UserStanding(const std::string& userName) {
  return WithPgConnection(FPool, [&](TPgConnection& db) -> std::optional<TUserStanding> {
    TPgResult result = db.Run("SELECT ROLE, LOCKED FROM USERS WHERE USER_NAME = $1", TPgParams().AddText(userName));
    if (PQntuples(result.get()) == 0) return std::nullopt;
    return ReadStanding(TPgRow(result.get(), 0), 0);
  });
}

// Adds the user or replaces the verifier of an existing one, with the audit entry in the same
// transaction. LOCKED and the login counts are not in the update, so a new password does not
// unlock anyone.
void TPostgresStore::SaveUser(const TUserVerifier& user, std::optional<TUserRole> role, const TAuditEntry& entry) {
  InPgTransaction(
      FPool, "BEGIN",
      [&](TPgConnection& db) {
        TPgParams params;
        params.AddText(user.UserName).AddBytes(user.Salt).AddInt(user.Iterations);
        params.AddBytes(user.StoredKey).AddBytes(user.ServerKey);
        // ROLE cannot be null, so an insert without a role makes a Reader. The flag in $7 tells
        // the update whether a role was really given: an editor saved without one sends reader and
        // 0, and stays an editor.
        params.AddText(UserRoleName(role.value_or(TUserRole::Reader)));
        params.AddInt(role ? 1 : 0);
        db.Run("INSERT INTO USERS (USER_NAME, SALT, ITERATIONS, STORED_KEY, SERVER_KEY, ROLE) "
               "VALUES ($1, $2, $3, $4, $5, $6) "
               "ON CONFLICT (USER_NAME) DO UPDATE SET SALT = excluded.SALT, ITERATIONS = excluded.ITERATIONS, "
               "STORED_KEY = excluded.STORED_KEY, SERVER_KEY = excluded.SERVER_KEY, "
               "ROLE = CASE WHEN $7 = 1 THEN excluded.ROLE ELSE USERS.ROLE END",
               params);
        InsertAuditRow(db, entry);
      },
      kTransactionAttempts);
}

bool TPostgresStore::ChangeUser(const std::string& userName, std::optional<TUserRole> role, std::optional<bool> locked,
                                const TAuditEntry& entry) {
  return InPgTransaction(
      FPool, "BEGIN",
      [&](TPgConnection& db) {
        TPgParams params = RoleParam(TPgParams().AddText(userName), role);
        // A null here makes coalesce keep LOCKED, as the null role does for ROLE, so either can be
        // changed alone.
        params.AddInt(locked ? std::optional<int64_t>(*locked ? 1 : 0) : std::nullopt);
        TPgResult result = db.Run(
            "UPDATE USERS SET ROLE = coalesce($2, ROLE), LOCKED = coalesce($3, LOCKED) WHERE USER_NAME = $1", params);
        // The count of matched rows comes as text. With no such user the lambda returns before the
        // audit row, so no entry tells of a change that never happened; setting the value a user
        // already has still counts as a row.
        if (std::string(PQcmdTuples(result.get())) == "0") return false;
        InsertAuditRow(db, entry);
        return true;
      },
      kTransactionAttempts);
}

bool TPostgresStore::DeleteUser(const std::string& userName, const TAuditEntry& entry) {
  return InPgTransaction(
      FPool, "BEGIN",
      [&](TPgConnection& db) {
        TPgResult result = db.Run("DELETE FROM USERS WHERE USER_NAME = $1", TPgParams().AddText(userName));
        // As in ChangeUser, an unknown user leaves no audit entry.
        if (std::string(PQcmdTuples(result.get())) == "0") return false;
        InsertAuditRow(db, entry);
        return true;
      },
      kTransactionAttempts);
}

std::vector<TUserInfo> TPostgresStore::ListUsers() {
  // The result holds its rows in client memory, so they can be read after the work on the
  // connection is done.
  TPgResult result = WithPgConnection(FPool, [&](TPgConnection& db) {
    return db.Run("SELECT USER_NAME, ROLE, LOCKED, LAST_LOGIN_MS, FAILED_LOGINS FROM USERS ORDER BY USER_NAME",
                  TPgParams());
  });
  std::vector<TUserInfo> users;
  for (int r = 0, n = PQntuples(result.get()); r < n; ++r) {
    const TPgRow row(result.get(), r);
    TUserInfo user;
    user.UserName = Text(row, 0);
    const TUserStanding standing = ReadStanding(row, 1);
    user.Role = standing.Role;
    user.Locked = standing.Locked;
    // Null until the first successful login; LastLoginMs then keeps its default.
    if (!row.IsNull(3)) user.LastLoginMs = row.Int(3);
    user.FailedLogins = row.Int(4);
    users.push_back(std::move(user));
  }
  return users;
}

// An unknown user name matches no row in either update, yet the attempt is still written to the
// audit trail.
void TPostgresStore::RecordLogin(const TAuditEntry& entry, bool succeeded) {
  InPgTransaction(
      FPool, "BEGIN",
      [&](TPgConnection& db) {
        if (succeeded)
          db.Run("UPDATE USERS SET LAST_LOGIN_MS = $2, FAILED_LOGINS = 0 WHERE USER_NAME = $1",
                 TPgParams().AddText(entry.User).AddInt(entry.TimeMs));
        else
          db.Run("UPDATE USERS SET FAILED_LOGINS = FAILED_LOGINS + 1 WHERE USER_NAME = $1",
                 TPgParams().AddText(entry.User));
        InsertAuditRow(db, entry);
      },
      // A login's record lost in a failover misleads no one; logins go on while the standby is out.
      kTransactionAttempts, TPgCommitWait::Primary);
}

// A single INSERT needs no explicit transaction around it.
void TPostgresStore::AddAudit(const TAuditEntry& entry) {
  WithPgConnection(FPool, [&](TPgConnection& db) { InsertAuditRow(db, entry); });
}

// SinceMs is inclusive and an empty User selects everyone. SEQ settles the order of entries made
// in the same millisecond.
std::vector<TAuditEntry> TPostgresStore::ListAudit(const TAuditQuery& query) {
  TPgResult result = WithPgConnection(FPool, [&](TPgConnection& db) {
    return db.Run(
        "SELECT AT_MS, USER_NAME, ADDRESS, INSTANCE, ACTION, OUTCOME, DETAIL, coalesce(APPLY_ID, '') FROM AUDIT "
        "WHERE AT_MS >= $1 AND ($2 = '' OR USER_NAME = $2) ORDER BY AT_MS, SEQ",
        TPgParams().AddInt(query.SinceMs).AddText(query.User));
  });
  std::vector<TAuditEntry> entries;
  for (int r = 0, n = PQntuples(result.get()); r < n; ++r) {
    const TPgRow row(result.get(), r);
    entries.push_back({row.Int(0), Text(row, 1), Text(row, 2), Text(row, 3), Text(row, 4), Text(row, 5), Text(row, 6),
                       Text(row, 7)});
  }
  return entries;
}

// An entry made exactly at beforeMs stays.
int64_t TPostgresStore::PruneAudit(int64_t beforeMs) {
  return WithPgConnection(FPool, [&](TPgConnection& db) {
    TPgResult result = db.Run("DELETE FROM AUDIT WHERE AT_MS < $1", TPgParams().AddInt(beforeMs));
    return static_cast<int64_t>(std::atoll(PQcmdTuples(result.get())));
  });
}

// The time runs from the last failure, not the first. With a memoryMs of 60000, failures at 0,
// 50000 and 100000 count 1, 2 and 3; the next at 170000 finds the last one older than 110000 and
// starts again at 1.
int64_t TPostgresStore::AddLoginFailure(const std::string& key, int64_t nowMs, int64_t memoryMs) {
  return WithPgConnection(FPool, [&](TPgConnection& db) {
    // One statement: servers counting the same key at once each add theirs.
    TPgResult result = db.Run(
        "INSERT INTO LOGIN_FAILURES (KEY, FAILURES, LAST_MS) VALUES ($1, 1, $2) "
        "ON CONFLICT (KEY) DO UPDATE SET FAILURES = CASE WHEN LOGIN_FAILURES.LAST_MS < $3 THEN 1 "
        "ELSE LOGIN_FAILURES.FAILURES + 1 END, LAST_MS = excluded.LAST_MS RETURNING FAILURES",
        TPgParams().AddText(key).AddInt(nowMs).AddInt(nowMs - memoryMs));
    const int64_t count = TPgRow(result.get(), 0).Int(0);
    // Clears out every key whose last failure is too old, so the table does not keep keys that are
    // never tried again. The row just written carries nowMs and stays.
    db.Run("DELETE FROM LOGIN_FAILURES WHERE LAST_MS < $1", TPgParams().AddInt(nowMs - memoryMs));
    return count;
  });
}

// Uses the same limit as AddLoginFailure: a failure exactly memoryMs old still counts in both. An
// outdated row that has not been deleted yet reads as 0.
int64_t TPostgresStore::LoginFailures(const std::string& key, int64_t nowMs, int64_t memoryMs) {
  return WithPgConnection(FPool, [&](TPgConnection& db) -> int64_t {
    TPgResult result = db.Run("SELECT FAILURES FROM LOGIN_FAILURES WHERE KEY = $1 AND LAST_MS >= $2",
                              TPgParams().AddText(key).AddInt(nowMs - memoryMs));
    return PQntuples(result.get()) ? TPgRow(result.get(), 0).Int(0) : 0;
  });
}

// A key without failures is no error; the next failure starts at 1.
void TPostgresStore::ClearLoginFailures(const std::string& key) {
  WithPgConnection(FPool, [&](TPgConnection& db) {
    db.Run("DELETE FROM LOGIN_FAILURES WHERE KEY = $1", TPgParams().AddText(key));
  });
}

}  // namespace ds::server

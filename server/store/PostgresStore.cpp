/*
 * Carries out the store's reads and writes on PostgreSQL through a pool of connections shared by
 * all methods. Plain reads and single statements go through WithConnection, which may run them
 * again after a lost link; work that must hold together goes through InTransaction, which also
 * repeats it after a serialization failure or a deadlock. The lambdas given to either can
 * therefore run more than once and must build their results afresh inside. The constructor creates
 * the schema or checks its version before any other call can be made. Audit rows are written in
 * the transaction of the change they describe, so neither is kept without the other.
 */
#include "server/store/PostgresStore.h"

#include <algorithm>
#include <cstdio>

#include "platform/sys/StrUtils.h"
#include "platform/wire/Scram.h"
#include "server/store/PgAudit.h"
#include "server/store/PgApplyOutcomes.h"
#include "server/store/PgDeltaApplier.h"
#include "server/store/PgSchema.h"
#include "server/store/PgWork.h"
#include "server/store/SqlText.h"
#include "server/store/StoreSchema.h"

namespace ds::server {
namespace {

constexpr TSqlDialect kPg = TSqlDialect::Postgres;
// Held while a server creates the schema, so servers starting together create it once;
// and while departments get their numbers, so two servers never pick the same one.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(7305210001)";
// A transaction-level lock: PostgreSQL releases it at commit or rollback, so no path has to unlock
// it.
constexpr const char* kDepartmentNumberLock = "SELECT pg_advisory_xact_lock(7305210002)";

// Cells are read by position, so the query must select the columns in the order of table.Fields.
TStoreRow ReadRow(const TPgRow& row, const TTableDef& table) {
  TStoreRow cells;
  cells.reserve(table.Fields.size());
  for (size_t i = 0; i < table.Fields.size(); ++i) cells.push_back(row.Cell(static_cast<int>(i), table.Fields[i].Kind));
  return cells;
}

// Takes the cell's bytes as they are, for text and binary columns alike. It does not tell null
// from empty; where that matters the caller asks IsNull first.
std::string Text(const TPgRow& row, int column) { return std::string(row.Bytes(column)); }


}  // namespace

// Throws when the store has another schema version, so no store object exists over a schema it
// does not fit.
TPostgresStore::TPostgresStore(const std::string& conninfo, size_t poolSize, std::chrono::milliseconds storeWait)
    : FPool(conninfo, poolSize, std::chrono::seconds(30), storeWait) {
  InitialiseIfNew();
}

// Uses the default rerun rule, Always: work must come out the same when a lost link makes it run
// twice. Writes for which that does not hold belong in InTransaction.
template <class F>
auto TPostgresStore::WithConnection(F&& work) {
  return WithPgConnection(FPool, std::forward<F>(work));
}

// The commit waits for a standby where the pool asks for it, since the default TPgCommitWait
// applies.
template <class F>
auto TPostgresStore::InTransaction(const char* begin, F&& work) {
  return InPgTransaction(FPool, begin, std::forward<F>(work), kTransactionAttempts);
}

void TPostgresStore::InitialiseIfNew() {
  // Made again by the next server to start should a failover lose it: no standby is waited for.
  InPgTransaction(FPool, "BEGIN", [&](TPgConnection& db) {
    if (FPool.ConfirmsOnStandby()) CheckStandbyVisible(db);
    // Taken before the look for ds_schema: a server that waited here finds the table the first one
    // committed and goes on to check its version instead of creating everything again.
    db.Exec(kSchemaLock);
    // to_regclass gives NULL for a missing table, where a plain SELECT would fail and abort the
    // transaction. The name is in lower case because PostgreSQL folds the unquoted DS_SCHEMA that
    // way.
    TPgResult exists = db.Exec("SELECT to_regclass('ds_schema') IS NOT NULL");
    if (std::string(PQgetvalue(exists.get(), 0, 0)) == "t") {
      TPgResult version = db.Exec("SELECT VERSION FROM DS_SCHEMA");
      // A version table without a row reads as 0 and is reported like any other mismatch.
      const int current = PQntuples(version.get()) ? std::atoi(PQgetvalue(version.get(), 0, 0)) : 0;
      if (current != kStoreSchemaVersion)
        throw EDatabaseError("The PostgreSQL store has schema version " + std::to_string(current) +
                             "; this server needs " + std::to_string(kStoreSchemaVersion));
      // Added beside the schema, so stores made before it gain it without a new version; the
      // "already exists" notices of every later start would only be noise to the operator.
      db.Exec("SET LOCAL client_min_messages = warning");
      db.Exec(kPgApplyOutcomeTableSql);
      CreatePgAccessTables(db);
      // Leaves only the lambda; InPgTransaction still commits the tables added above.
      return;
    }
    db.Exec(PgSchemaSql());
    db.Exec(kPgApplyOutcomeTableSql);
    db.Exec(PgSampleDataSql().c_str());
    db.Exec("CREATE TABLE DS_SCHEMA (VERSION INTEGER NOT NULL)");
    // Committed together with the schema and the sample data: a start that is cut off leaves no
    // DS_SCHEMA, and the next one begins from nothing.
    db.Exec(("INSERT INTO DS_SCHEMA VALUES (" + std::to_string(kStoreSchemaVersion) + ")").c_str());
    CreatePgAccessTables(db);
  }, kTransactionAttempts, TPgCommitWait::Primary);
}

// Parameters are numbered in the order they are added, which must agree with SelectSql: filter
// values, then the key to start after, then limit and offset. With two filters and AfterKey these
// are $1 and $2, $3, $4 and $5.
TPgResult TPostgresStore::Select(TPgConnection& db, const TTableDef& table, const TRowQuery& query) {
  std::vector<int> fields;
  TPgParams params;
  for (const auto& match : query.Filter) {
    fields.push_back(match.FieldIndex);
    params.Add(match.Value, table.Fields.at(static_cast<size_t>(match.FieldIndex)).Kind);
  }
  // Paging goes by the first key field only.
  if (query.AfterKey) params.Add(*query.AfterKey, table.Fields[static_cast<size_t>(table.KeyFields().at(0))].Kind);
  // A negative MaxRows means no limit: PostgreSQL reads LIMIT NULL as all rows. A negative Skip
  // counts as 0.
  params.AddInt(query.MaxRows < 0 ? std::nullopt : std::optional<int64_t>(query.MaxRows));
  params.AddInt(std::max<int64_t>(query.Skip, 0));
  return db.Run(SelectSql(table, fields, query.AfterKey.has_value(), kPg), params);
}

void TPostgresStore::SelectRows(const TTableDef& table, const TRowQuery& query, const TRowSink& sink) {
  // Zero rows asked for needs no connection.
  if (query.MaxRows == 0) return;
  // The whole result is in memory and the connection back in the pool before sink sees a row. A
  // slow sink thus holds up no other session, and a rerun after a lost link cannot hand it the
  // same row twice.
  TPgResult result = WithConnection([&](TPgConnection& db) { return Select(db, table, query); });
  for (int r = 0, n = PQntuples(result.get()); r < n; ++r)
    if (!sink(ReadRow(TPgRow(result.get(), r), table))) break;
}

// Appends rows as JSON arrays separated by commas, without the outer brackets, and returns how
// many it wrote, which can be fewer than the query found. lastKey then holds the key of the last
// row written, to be passed as AfterKey for the next part; when no row is written it keeps its old
// value.
int64_t TPostgresStore::SelectRowsJSON(const TTableDef& table, const TRowQuery& query, size_t maxBytes,
                                       std::string& out, TStoreValue& lastKey, std::vector<size_t>* rowEnds) {
  if (query.MaxRows == 0) return 0;
  const int key = table.KeyFields().at(0);
  TPgResult result = WithConnection([&](TPgConnection& db) { return Select(db, table, query); });
  const int columns = static_cast<int>(table.Fields.size());
  int64_t rows = 0;
  // The size is tested before a row, not after, so rows stay whole and out may pass maxBytes by
  // the last one. With maxBytes 100 and 95 bytes written, a row of 30 still goes in and, with its
  // comma, makes 126. Text already in out counts as well.
  for (int r = 0, n = PQntuples(result.get()); r < n && out.size() < maxBytes; ++r) {
    const TPgRow row(result.get(), r);
    // Looks at out, not at the row number, so rows appended to an earlier part are separated too.
    if (!out.empty()) out.push_back(',');
    out.push_back('[');
    for (int i = 0; i < columns; ++i) {
      if (i > 0) out.push_back(',');
      row.AppendJSON(i, table.Fields[static_cast<size_t>(i)].Kind, out);
    }
    out.push_back(']');
    // The offset just past the closing bracket, before any comma: "[1,2],[3,4]" in an empty out
    // gives 5 and 11.
    if (rowEnds) rowEnds->push_back(out.size());
    lastKey = row.Cell(key, table.Fields[static_cast<size_t>(key)].Kind);
    ++rows;
  }
  return rows;
}

// Claim, changes, outcome and audit row share one transaction, so a stored outcome means that the
// changes were kept. Two layers repeat it: InTransaction after conflicts and links lost before the
// commit, the loop at the end after a commit of unknown outcome. beforeCommit, AnswerText and
// audit may therefore be called more than once for one apply.
TApplyResult TPostgresStore::ApplyChangeList(const TTableDef& table, const TChangeList& changes, int maxErrors,
                                              const TApplyCheck& beforeCommit, const TApplyStamp* stamp,
                                              const TApplyAudit& audit) {
  auto apply = [&] {
    return InTransaction("BEGIN", [&](TPgConnection& db) {
      // Claimed first: a second apply of the id waits here until this one ends.
      if (stamp) ClaimPgApply(db, *stamp);
      TApplyResult result = TPgDeltaApplier(db, table).Apply(changes, maxErrors);
      // Raising here rolls the whole apply back (InTransaction does); after a roll-back it is not asked.
      if (!result.RolledBack) {
        // Runs before the outcome is stored, so a check that throws leaves neither changes nor
        // outcome behind.
        if (beforeCommit) beforeCommit(result);
        if (stamp) FinishPgApply(db, *stamp, stamp->AnswerText ? stamp->AnswerText(result) : std::string());
        // The key text is built only when an audit row is wanted, since it grows with the number
        // of changes.
        if (audit) {
          std::string keys;
          keys.reserve(ChangeKeysSizeHint(changes.Size()));
          AppendChangeKeys(table, changes, keys);
          InsertAuditRow(db, audit(result, changes.Size(), keys));
        }
      }
      return result;
    });
  };
  for (int attempt = 1;; ++attempt) {
    try {
      return apply();
    } catch (const EPgError& e) {
      // A commit cut off (a failover) is settled by the id: run again, the claim raises
      // EApplyRepeated when the first commit was kept, and the changes apply when it was not.
      if (!stamp || !e.CommitUnknown() || attempt >= kTransactionAttempts) throw;
    }
  }
}

// Empty when the store has no outcome under this id.
std::optional<TApplyOutcome> TPostgresStore::FindApplyOutcome(const std::string& id) {
  return WithConnection([&](TPgConnection& db) { return FindPgApplyOutcome(db, id); });
}

TApplyOutcome TPostgresStore::SettleApply(const TApplyStamp& stamp, std::chrono::milliseconds wait) {
  return WithConnection([&](TPgConnection& db) {
    // A state of Running is not final, so there is no answer to secure on a standby.
    TApplyOutcome outcome = SettlePgApply(db, stamp, wait);
    // The settling transaction wrote, after every commit it saw: once a standby has it, the
    // answer holds through a failover.
    if (outcome.State != TApplyState::Running && FPool.ConfirmsOnStandby())
      ConfirmOnStandby(db, std::chrono::steady_clock::now() + FPool.StoreWait());
    return outcome;
  });
}

void TPostgresStore::KeepApplyOutcome(const TApplyStamp& stamp, TApplyState state, const std::string& text) {
  WithConnection([&](TPgConnection& db) { KeepPgApplyOutcome(db, stamp, state, text); });
}

void TPostgresStore::ForgetApplyOutcomes(const std::string& user, const std::vector<std::string>& ids) {
  WithConnection([&](TPgConnection& db) { ForgetPgApplyOutcomes(db, user, ids); });
}

// Returns the count that PrunePgApplyOutcomes reports for the cutoff.
int64_t TPostgresStore::PruneApplyOutcomes(int64_t cutoff) {
  return WithConnection([&](TPgConnection& db) { return PrunePgApplyOutcomes(db, cutoff); });
}

// The column list follows the fields of DepartmentTable, as ReadRow goes by position. DEPT_NO ends
// every ordering, so departments with equal names or locations come in a fixed order.
std::vector<TStoreRow> TPostgresStore::ListDepartments(TDepartmentOrder order) {
  static const std::string kColumns =
      "SELECT DEPT_NO, DEPARTMENT, HEAD_DEPT, MNGR_NO, BUDGET, LOCATION, PHONE_NO FROM DEPARTMENT ORDER BY ";
  // Text columns compare bytes ("C"), and NULL comes first, as in SQLite.
  const char* orderBy = "LOCATION NULLS FIRST, DEPT_NO";
  if (order == TDepartmentOrder::ById) orderBy = "DEPT_NO";
  if (order == TDepartmentOrder::ByName) orderBy = "DEPARTMENT, DEPT_NO";
  TPgResult result = WithConnection([&](TPgConnection& db) { return db.Run(kColumns + orderBy, TPgParams()); });
  std::vector<TStoreRow> rows;
  for (int r = 0, n = PQntuples(result.get()); r < n; ++r) rows.push_back(ReadRow(TPgRow(result.get(), r), DepartmentTable()));
  return rows;
}

TDepartmentOrder TPostgresStore::DepartmentOrder() {
  return WithConnection([&](TPgConnection& db) {
    TPgResult result = db.Run("SELECT VALUE FROM SERVER_STATE WHERE NAME = 'department-order'", TPgParams());
    // A store in which no order was ever set has no such row and gets Default.
    return PQntuples(result.get()) ? DepartmentOrderFromName(Text(TPgRow(result.get(), 0), 0))
                                   : TDepartmentOrder::Default;
  });
}

void TPostgresStore::SetDepartmentOrder(TDepartmentOrder order, const TAuditEntry* audit) {
  InTransaction("BEGIN", [&](TPgConnection& db) {
    if (audit) InsertAuditRow(db, *audit);
    // Insert or update in one statement: the first call makes the row and later ones replace its
    // value, with no need to look first.
    db.Run("INSERT INTO SERVER_STATE (NAME, VALUE) VALUES ('department-order', $1) "
           "ON CONFLICT (NAME) DO UPDATE SET VALUE = excluded.VALUE",
           TPgParams().AddText(DepartmentOrderName(order)));
  });
}

// Adds all rows or none and returns their new numbers in the order of rows. used and added live
// inside the lambda, so a repeated transaction starts from what the table holds then, not from
// numbers given out by the failed try.
std::vector<std::string> TPostgresStore::InsertDepartments(const std::vector<TDepartmentValues>& rows,
                                                           const TAuditEntry* audit) {
  return InTransaction("BEGIN", [&](TPgConnection& db) {
    // Must come before the SELECT: numbers read first could be taken by another server before this
    // one inserts.
    db.Exec(kDepartmentNumberLock);
    std::vector<std::string> used;
    {
      TPgResult result = db.Run("SELECT DEPT_NO FROM DEPARTMENT", TPgParams());
      for (int r = 0, n = PQntuples(result.get()); r < n; ++r) used.push_back(Text(TPgRow(result.get(), r), 0));
    }
    std::vector<std::string> added;
    for (const TDepartmentValues& row : rows) {
      // used also holds the numbers given out earlier in this call, so a row may name as its head
      // a department added just before it.
      if (row.HeadDept && std::find(used.begin(), used.end(), *row.HeadDept) == used.end())
        throw EDatabaseError(FormatS("Head department '%s' does not exist", {*row.HeadDept}));
      std::string number;
      // Picks the lowest free number, padded to three digits. With 001, 002 and 004 taken, the
      // first new row gets 003 and the next 005; once 001 to 999 are all taken the call fails and
      // nothing is added.
      for (int n = 1; n <= 999 && number.empty(); ++n) {
        char text[8];
        std::snprintf(text, sizeof text, "%03d", n);
        if (std::find(used.begin(), used.end(), text) == used.end()) number = text;
      }
      if (number.empty()) throw EDatabaseError("No free department number is left");
      TPgParams params;
      params.AddText(number).AddText(row.Department);
      // An absent value is bound as NULL, not as an empty string, with the kind of its column.
      params.Add(row.HeadDept ? TStoreValue(*row.HeadDept) : TStoreValue(), TFieldKind::AnsiString);
      params.AddInt(row.MngrNo);
      params.Add(row.Budget ? TStoreValue(*row.Budget) : TStoreValue(), TFieldKind::Double);
      params.Add(row.Location ? TStoreValue(*row.Location) : TStoreValue(), TFieldKind::AnsiString);
      params.Add(row.PhoneNo ? TStoreValue(*row.PhoneNo) : TStoreValue(), TFieldKind::AnsiString);
      try {
        db.Run("INSERT INTO DEPARTMENT (DEPT_NO, DEPARTMENT, HEAD_DEPT, MNGR_NO, BUDGET, LOCATION, PHONE_NO) "
               "VALUES ($1, $2, $3, $4, $5, $6, $7)",
               params);
      } catch (const EPgError& e) {
        // Only a refusal by a table rule is turned into a message for the user. A lost link, a
        // deadlock or a serialization failure must leave as EPgError, since the retry layers catch
        // that type.
        if (!e.Refusal()) throw;
        throw EDatabaseError("The department breaks a table rule: " + PgConstraintReason(e));
      }
      // Without this the next row would be given the same number.
      used.push_back(number);
      added.push_back(number);
    }
    // Written last, unlike in the other methods, because the entry names keys that are known only
    // after the inserts.
    if (audit) InsertAuditRow(db, WithKeys(*audit, added));
    return added;
  });
}

std::optional<TJobRecord> TPostgresStore::FindJob(int32_t jobId) {
  return WithConnection([&](TPgConnection& db) -> std::optional<TJobRecord> {
    TPgResult result =
        db.Run("SELECT JOBID, JOBNAME, DESCRIPTION, JOBCMD FROM JOB WHERE JOBID = $1", TPgParams().AddInt(jobId));
    // An unknown id is an ordinary result, not an error.
    if (PQntuples(result.get()) == 0) return std::nullopt;
    const TPgRow row(result.get(), 0);
    TJobRecord job{static_cast<int32_t>(row.Int(0)), Text(row, 1), Text(row, 2), std::nullopt};
    // A job with a NULL command keeps Cmd unset, which stays distinct from an empty command.
    if (!row.IsNull(3)) job.Cmd = Text(row, 3);
    return job;
  });
}

void TPostgresStore::LogJobRun(const TJobRunRecord& run, const TAuditEntry* audit) {
  // In a transaction: a run whose insert was cut off is not logged twice.
  InTransaction("BEGIN", [&](TPgConnection& db) {
    if (audit) InsertAuditRow(db, *audit);
    // RUN_NO is left to the database; ListJobRuns sorts by it.
    db.Run("INSERT INTO JOB_RUN (JOBID, JOBCMD, RESULT) VALUES ($1, $2, $3)",
           TPgParams().AddInt(run.JobId).AddText(run.Cmd).AddText(run.Result));
  });
}

std::vector<TJobRunRecord> TPostgresStore::ListJobRuns() {
  TPgResult result = WithConnection(
      [&](TPgConnection& db) { return db.Run("SELECT JOBID, JOBCMD, RESULT FROM JOB_RUN ORDER BY RUN_NO", TPgParams()); });
  std::vector<TJobRunRecord> runs;
  for (int r = 0, n = PQntuples(result.get()); r < n; ++r) {
    const TPgRow row(result.get(), r);
    runs.push_back({static_cast<int32_t>(row.Int(0)), Text(row, 1), Text(row, 2)});
  }
  return runs;
}

int64_t TPostgresStore::CountRows(const TTableDef& table) {
  return WithConnection([&](TPgConnection& db) {
    // A table name cannot be a statement parameter, so it is put into the text; it comes from the
    // table definition, not from user input.
    TPgResult result = db.Run("SELECT COUNT(*) FROM " + std::string(table.Name), TPgParams());
    return TPgRow(result.get(), 0).Int(0);
  });
}

void TPostgresStore::Analyze() {
  // Without a table name ANALYZE covers the whole database, renewing the statistics the query
  // planner works from.
  WithConnection([&](TPgConnection& db) { db.Exec("ANALYZE"); });
}

std::vector<TCustomerRecord> TPostgresStore::ListCustomers() {
  TPgResult result = WithConnection([&](TPgConnection& db) {
    return db.Run("SELECT CUST_ID, NAME, AGE, MARITAL_STATUS FROM CUSTOMER ORDER BY CUST_ID", TPgParams());
  });
  std::vector<TCustomerRecord> customers;
  for (int r = 0, n = PQntuples(result.get()); r < n; ++r) {
    const TPgRow row(result.get(), r);
    customers.push_back({static_cast<int32_t>(row.Int(0)), Text(row, 1), static_cast<int32_t>(row.Int(2)),
                         static_cast<int32_t>(row.Int(3))});
  }
  return customers;
}

bool TPostgresStore::HasAnyUser() {
  return WithConnection([&](TPgConnection& db) {
    // EXISTS can stop at the first user, where a count would visit them all.
    TPgResult result = db.Run("SELECT EXISTS (SELECT 1 FROM USERS)", TPgParams());
    return TPgRow(result.get(), 0).Int(0) != 0;
  });
}

// Returns what a password check needs; the role and lock are not part of it and are not read here.
std::optional<TUserVerifier> TPostgresStore::FindUser(const std::string& userName) {
  return WithConnection([&](TPgConnection& db) -> std::optional<TUserVerifier> {
    TPgResult result = db.Run(
        "SELECT USER_NAME, SALT, ITERATIONS, STORED_KEY, SERVER_KEY FROM USERS WHERE USER_NAME = $1",
        TPgParams().AddText(userName));
    if (PQntuples(result.get()) == 0) return std::nullopt;
    const TPgRow row(result.get(), 0);
    // Salt and keys are raw bytes, not printable text, and are copied without conversion.
    return TUserVerifier{Text(row, 0), Text(row, 1), static_cast<int32_t>(row.Int(2)), Text(row, 3), Text(row, 4)};
  });
}

// The update names only the password columns, so an existing user keeps role and lock when the
// password changes. A new user gets the defaults of the columns not listed. Running it twice
// leaves the same row, as WithConnection requires.
void TPostgresStore::PutUser(const TUserVerifier& user) {
  WithConnection([&](TPgConnection& db) {
    db.Run("INSERT INTO USERS (USER_NAME, SALT, ITERATIONS, STORED_KEY, SERVER_KEY) VALUES ($1, $2, $3, $4, $5) "
           "ON CONFLICT (USER_NAME) DO UPDATE SET SALT = excluded.SALT, ITERATIONS = excluded.ITERATIONS, "
           "STORED_KEY = excluded.STORED_KEY, SERVER_KEY = excluded.SERVER_KEY",
           TPgParams().AddText(user.UserName).AddBytes(user.Salt).AddInt(user.Iterations)
               .AddBytes(user.StoredKey).AddBytes(user.ServerKey));
  });
}

std::string TPostgresStore::DecoySecret() {
  return WithConnection([&](TPgConnection& db) {
    // Several servers share the store: the first one's secret stays.
    db.Run("INSERT INTO SERVER_SECRET (NAME, SECRET) VALUES ('decoy', $1) ON CONFLICT (NAME) DO NOTHING",
           TPgParams().AddBytes(wire::MakeRandomSecret(32)));
    // Read back instead of returning the value just made: on a conflict that one was dropped, and
    // all servers must use the stored secret. A fresh 32-byte candidate is made on every call, but
    // only the first ever stored counts.
    TPgResult result = db.Run("SELECT SECRET FROM SERVER_SECRET WHERE NAME = 'decoy'", TPgParams());
    if (PQntuples(result.get()) == 0) throw EDatabaseError("The server's secret cannot be read");
    return Text(TPgRow(result.get(), 0), 0);
  });
}

}  // namespace ds::server

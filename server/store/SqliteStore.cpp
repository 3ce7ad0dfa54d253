/*
 * Keeps the server's tables in an SQLite file behind one shared connection that FMutex guards. The
 * constructor sets the connection up, creates or checks the schema, and in WAL mode adds a read
 * pool, range reads and a checkpointer. Changes to table rows go through TSqliteDeltaApplier under
 * the lock, optionally with an apply outcome and an audit row in the same transaction. JSON reads
 * use the pool when there is one and otherwise fall back to the shared connection.
 */
#include "server/store/SqliteStore.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "platform/sys/StrUtils.h"
#include "platform/wire/Scram.h"
#include "server/store/SqlText.h"
#include "server/store/SqliteRowReads.h"
#include "server/store/SqliteAudit.h"
#include "server/store/SqliteApplyOutcomes.h"
#include "server/store/SqliteDeltaApplier.h"
#include "server/store/StoreSchema.h"

namespace ds::server {
namespace {

// Column i is read as the kind of field i, so the SELECT must list its columns in the table's
// field order.
TStoreRow ReadRow(const TSqliteStatement& stmt, const TTableDef& table) {
  TStoreRow row;
  row.reserve(table.Fields.size());
  for (size_t i = 0; i < table.Fields.size(); ++i)
    row.push_back(stmt.Column(static_cast<int>(i), table.Fields[i].Kind));
  return row;
}

TStoreValue Optional(const std::optional<std::string>& v) { return v ? TStoreValue(*v) : TStoreValue(); }

// Threads for key ranges: half the cores, at least two (so the path is the same everywhere)
// and at most four (the pool is shared by every reader of every session).
size_t ReadThreadsFor(size_t asked) {
  if (asked > 0) return asked;
  const size_t cores = std::thread::hardware_concurrency();
  // The core count may be reported as 0, which gives 2 threads; 6 cores give 3 and 16 give 4. A
  // number asked for explicitly is not clamped.
  return std::clamp<size_t>(cores / 2, 2, 4);
}

}  // namespace

TSqliteStore::TSqliteStore(const std::filesystem::path& file, TSqliteStoreOptions options)
    : FFile(file), FDb(std::make_unique<TSqliteConnection>(file)) {
  // Set first, so that the statements below wait for another connection's lock instead of failing
  // at once.
  sqlite3_busy_timeout(FDb->Handle(), options.BusyTimeoutMs);
  std::string journal;
  {
    auto mode = FDb->Prepare("PRAGMA journal_mode = WAL");
    if (mode.Step()) journal = mode.ColumnText(0);
  }
  // Applies to this connection alone and has no effect inside a transaction, so it must come
  // before InitialiseIfNew.
  FDb->Exec("PRAGMA foreign_keys = ON");
  // In WAL mode this syncs at checkpoints rather than at each commit: a power cut may lose the
  // latest commits but does not corrupt the file.
  FDb->Exec("PRAGMA synchronous = NORMAL");
  InitialiseIfNew();
  // Other connections see only what is committed, and without waiting, in WAL mode alone.
  if (journal == "wal") {
    FReadPool = std::make_unique<TSqliteReadPool>(file, ReadThreadsFor(options.ReadThreads), options.BusyTimeoutMs);
    FRangeReads = std::make_unique<TSqliteRangeReads>(*FReadPool);
    FCheckpointer = std::make_unique<TSqliteCheckpointer>(*FDb, file, options.BusyTimeoutMs);
  }
}

TSqliteStore::~TSqliteStore() = default;

void TSqliteStore::InitialiseIfNew() {
  std::lock_guard lock(FMutex);
  // Takes the write lock before the version is read. Of two servers starting on a new file, the
  // second waits and then finds the finished schema.
  FDb->Exec("BEGIN IMMEDIATE");
  try {
    auto version = FDb->Prepare("PRAGMA user_version");
    version.Step();
    const int64_t current = version.ColumnInt(0);
    // SQLite reports 0 for a file whose version was never set. The version is written in the same
    // transaction as the schema, so a failed start leaves 0 and the next one begins anew.
    if (current == 0) {
      CreateSchema(*FDb);
      InsertSampleData(*FDb);
      FDb->Exec(("PRAGMA user_version = " + std::to_string(kStoreSchemaVersion)).c_str());
    } else if (current != kStoreSchemaVersion) {
      throw EDatabaseError("The database " + FFile.string() + " has schema version " +
                           std::to_string(current) + "; this server needs " +
                           std::to_string(kStoreSchemaVersion));
    }
    // These run for existing stores as well as new ones.
    CreateSharedStateTable(*FDb);
    CreateAccessTables(*FDb);
    CreateApplyOutcomeTable(*FDb);
    // Added beside the schema, so stores made before it gain it without a new version.
    FDb->Exec("CREATE TABLE IF NOT EXISTS SERVER_SECRET (NAME TEXT PRIMARY KEY, SECRET BLOB NOT NULL) STRICT");
    FDb->Exec("COMMIT");
  } catch (...) {
    FDb->RollbackQuietly();
    throw;
  }
}

void TSqliteStore::SelectRows(const TTableDef& table, const TRowQuery& query, const TRowSink& sink) {
  if (query.MaxRows == 0) return;
  std::lock_guard lock(FMutex);
  auto stmt = FDb->Prepare(SelectSql(table, MatchFields(query), query.AfterKey.has_value()));
  // BindRange is evaluated as an argument, so the match values and after key are bound before the
  // limit and skip that follow them.
  BindLimit(stmt, BindRange(stmt, query, std::nullopt), query);
  // The sink runs with the lock held, so a slow one delays everything else that needs the shared
  // connection. Returning false ends the read early.
  while (stmt.Step())
    if (!sink(ReadRow(stmt, table))) break;
}

int64_t TSqliteStore::SelectRowsJSON(const TTableDef& table, const TRowQuery& query, size_t maxBytes,
                                     std::string& out, TStoreValue& lastKey, std::vector<size_t>* rowEnds) {
  if (query.MaxRows == 0) return 0;
  const std::string sql = SelectSql(table, MatchFields(query), query.AfterKey.has_value());
  if (FReadPool) {
    // A read-only connection sees the last commit as the shared one would, without waiting
    // for its lock (a long apply) or holding it from other sessions while the chunk is read.
    TSqliteReadLease db = FReadPool->Acquire();
    auto stmt = db->Prepare(sql);
    BindLimit(stmt, BindRange(stmt, query, std::nullopt), query);
    return AppendRowsJSON(stmt, table, maxBytes, out, lastKey, rowEnds);
  }
  std::lock_guard lock(FMutex);
  auto stmt = FDb->Prepare(sql);
  BindLimit(stmt, BindRange(stmt, query, std::nullopt), query);
  return AppendRowsJSON(stmt, table, maxBytes, out, lastKey, rowEnds);
}

namespace {

// The check before the commit, followed by keeping the stamp's outcome in the same transaction.
TApplyCheck StampedCheck(TSqliteConnection& db, const TApplyCheck& beforeCommit, const TApplyStamp* stamp) {
  // Without a stamp the check is passed on as it is, and may be empty.
  if (!stamp) return beforeCommit;
  // Holds references to the caller's check and connection and the stamp's pointer, so the result
  // must not outlive the apply call it is made for.
  return [&db, &beforeCommit, stamp](const TApplyResult& result) {
    // The check goes first: if it raises, no outcome is stored and the changes are rolled back. An
    // apply that exceeded its error limit does not get here, so it leaves no outcome either.
    if (beforeCommit) beforeCommit(result);
    StampSqliteApply(db, *stamp, stamp->AnswerText ? stamp->AnswerText(result) : std::string());
  };
}

}  // namespace

TApplyResult TSqliteStore::ApplyChangeList(const TTableDef& table, const TChangeList& changes, int maxErrors,
                                            const TApplyCheck& beforeCommit, const TApplyStamp* stamp,
                                            const TApplyAudit& audit) {
  std::lock_guard lock(FMutex);
  return TSqliteDeltaApplier(*FDb, table).Apply(changes, maxErrors, StampedCheck(*FDb, beforeCommit, stamp), audit);
}

std::optional<TApplyResult> TSqliteStore::ApplyChangeBatches(const TTableDef& table, TChangeBatches& batches,
                                                             int maxErrors, const TApplyCheck& beforeCommit,
                                                             const TChangeTest& needsWhole, TChangeList& whole,
                                                             const TApplyStamp* stamp, const TApplyAudit& audit) {
  // Held while the delta is still being read, because the open transaction sits on the shared
  // connection between batches.
  std::lock_guard lock(FMutex);
  return TSqliteDeltaApplier(*FDb, table)
      .ApplyBatches(batches, maxErrors, StampedCheck(*FDb, beforeCommit, stamp), needsWhole, whole, audit);
}

std::optional<TApplyOutcome> TSqliteStore::FindApplyOutcome(const std::string& id) {
  std::lock_guard lock(FMutex);
  return FindSqliteApplyOutcome(*FDb, id);
}

TApplyOutcome TSqliteStore::SettleApply(const TApplyStamp& stamp, std::chrono::milliseconds wait) {
  // An apply holds the connection from its first change to its commit.
  std::unique_lock lock(FMutex, std::defer_lock);
  // Failing to get the lock in time is reported as Running, although any other long use of the
  // connection looks the same from here.
  if (!lock.try_lock_for(wait)) return {TApplyState::Running, std::string(), stamp.User};
  // With the lock held no apply is halfway through, so an outcome found here is final. If there is
  // none, NotApplied is stored before it is returned, so the answer is on record.
  if (auto kept = FindSqliteApplyOutcome(*FDb, stamp.Id)) return *kept;
  KeepSqliteApplyOutcome(*FDb, stamp, TApplyState::NotApplied, std::string());
  return {TApplyState::NotApplied, std::string(), stamp.User};
}

void TSqliteStore::KeepApplyOutcome(const TApplyStamp& stamp, TApplyState state, const std::string& text) {
  std::lock_guard lock(FMutex);
  // The outcomes the stamp lists as settled are dropped before the new one is kept.
  ForgetSqliteApplyOutcomes(*FDb, stamp.User, stamp.Settled, stamp.Id);
  KeepSqliteApplyOutcome(*FDb, stamp, state, text);
}

void TSqliteStore::ForgetApplyOutcomes(const std::string& user, const std::vector<std::string>& ids) {
  std::lock_guard lock(FMutex);
  ForgetSqliteApplyOutcomes(*FDb, user, ids);
}

int64_t TSqliteStore::PruneApplyOutcomes(int64_t cutoff) {
  std::lock_guard lock(FMutex);
  return PruneSqliteApplyOutcomes(*FDb, cutoff);
}

std::vector<TStoreRow> TSqliteStore::ListDepartments(TDepartmentOrder order) {
  // The column order must follow the fields of DepartmentTable(), by which ReadRow picks each
  // column's kind.
  static const std::string kColumns =
      "SELECT DEPT_NO, DEPARTMENT, HEAD_DEPT, MNGR_NO, BUDGET, LOCATION, PHONE_NO FROM DEPARTMENT ORDER BY ";
  // The sort text comes from these literals alone, as ORDER BY columns cannot be bound. DEPT_NO
  // breaks ties, so equal names or locations list in a stable order.
  const char* orderBy = "LOCATION, DEPT_NO";
  if (order == TDepartmentOrder::ById) orderBy = "DEPT_NO";
  if (order == TDepartmentOrder::ByName) orderBy = "DEPARTMENT, DEPT_NO";
  const TTableDef& table = DepartmentTable();
  std::lock_guard lock(FMutex);
  auto stmt = FDb->Prepare(kColumns + orderBy);
  std::vector<TStoreRow> rows;
  while (stmt.Step()) rows.push_back(ReadRow(stmt, table));
  return rows;
}

TDepartmentOrder TSqliteStore::DepartmentOrder() {
  std::lock_guard lock(FMutex);
  auto stmt = FDb->Prepare("SELECT VALUE FROM SERVER_STATE WHERE NAME = 'department-order'");
  // A store where no order was ever set has no such row and gets the default.
  return stmt.Step() ? DepartmentOrderFromName(stmt.ColumnText(0)) : TDepartmentOrder::Default;
}

void TSqliteStore::SetDepartmentOrder(TDepartmentOrder order, const TAuditEntry* audit) {
  std::lock_guard lock(FMutex);
  // The setting and its audit row are committed together or not at all.
  FDb->Exec("BEGIN IMMEDIATE");
  try {
    auto stmt = FDb->Prepare(
        "INSERT INTO SERVER_STATE (NAME, VALUE) VALUES ('department-order', ?1) "
        "ON CONFLICT (NAME) DO UPDATE SET VALUE = excluded.VALUE");
    stmt.Bind(1, std::string(DepartmentOrderName(order))).Run();
    if (audit) InsertAuditRow(*FDb, *audit);
    FDb->Exec("COMMIT");
  } catch (...) {
    FDb->RollbackQuietly();
    throw;
  }
}

std::string TSqliteStore::NextDepartmentNumber(const std::vector<std::string>& used) const {
  // Takes the lowest free number, so gaps are filled: with 001, 002 and 004 used, the result is
  // 003. Numbers are compared as text, which is why the zero padding matters.
  for (int n = 1; n <= 999; ++n) {
    char text[8];
    std::snprintf(text, sizeof text, "%03d", n);
    if (std::find(used.begin(), used.end(), text) == used.end()) return text;
  }
  throw EDatabaseError("No free department number is left");
}

std::vector<std::string> TSqliteStore::InsertDepartments(const std::vector<TDepartmentValues>& rows,
                                                         const TAuditEntry* audit) {
  std::lock_guard lock(FMutex);
  // Begins before the used numbers are read, so no other connection can take one of them between
  // the SELECT and the inserts.
  FDb->Exec("BEGIN IMMEDIATE");
  try {
    std::vector<std::string> used;
    {
      auto stmt = FDb->Prepare("SELECT DEPT_NO FROM DEPARTMENT");
      while (stmt.Step()) used.push_back(stmt.ColumnText(0));
    }
    std::vector<std::string> added;
    for (const TDepartmentValues& row : rows) {
      // Since used grows with each insert, a row may name a department added earlier in the same
      // call. With 001 and 003 present, the first row becomes 002 and the second may have 002 as
      // its head.
      if (row.HeadDept && std::find(used.begin(), used.end(), *row.HeadDept) == used.end())
        throw EDatabaseError(FormatS("Head department '%s' does not exist", {*row.HeadDept}));
      std::string number = NextDepartmentNumber(used);
      auto stmt = FDb->Prepare(
          "INSERT INTO DEPARTMENT (DEPT_NO, DEPARTMENT, HEAD_DEPT, MNGR_NO, BUDGET, LOCATION, PHONE_NO) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
      stmt.Bind(1, number).Bind(2, row.Department).Bind(3, Optional(row.HeadDept));
      stmt.Bind(4, row.MngrNo ? TStoreValue(*row.MngrNo) : TStoreValue());
      stmt.Bind(5, row.Budget ? TStoreValue(*row.Budget) : TStoreValue());
      stmt.Bind(6, Optional(row.Location)).Bind(7, Optional(row.PhoneNo));
      try {
        stmt.Run();
      } catch (const EStoreConstraintError& e) {
        // Gives the broken rule in readable words; the outer handler then rolls back the rows
        // inserted before this one too.
        throw EDatabaseError("The department breaks a table rule: " + ConstraintReason(e.Message()));
      }
      used.push_back(number);
      added.push_back(number);
    }
    // The numbers are known only now, so the entry is completed with them just before the commit.
    if (audit) InsertAuditRow(*FDb, WithKeys(*audit, added));
    FDb->Exec("COMMIT");
    return added;
  } catch (...) {
    FDb->RollbackQuietly();
    throw;
  }
}

std::optional<TJobRecord> TSqliteStore::FindJob(int32_t jobId) {
  std::lock_guard lock(FMutex);
  auto stmt = FDb->Prepare("SELECT JOBID, JOBNAME, DESCRIPTION, JOBCMD FROM JOB WHERE JOBID = ?1");
  stmt.Bind(1, static_cast<int64_t>(jobId));
  if (!stmt.Step()) return std::nullopt;
  TJobRecord job{static_cast<int32_t>(stmt.ColumnInt(0)), stmt.ColumnText(1), stmt.ColumnText(2), std::nullopt};
  // A NULL command stays nullopt, distinct from an empty one, which ColumnText alone would not
  // show.
  if (!stmt.ColumnIsNull(3)) job.Cmd = stmt.ColumnText(3);
  return job;
}

void TSqliteStore::LogJobRun(const TJobRunRecord& run, const TAuditEntry* audit) {
  std::lock_guard lock(FMutex);
  // A run is not recorded without its audit entry when one is given.
  FDb->Exec("BEGIN IMMEDIATE");
  try {
    auto stmt = FDb->Prepare("INSERT INTO JOB_RUN (JOBID, JOBCMD, RESULT) VALUES (?1, ?2, ?3)");
    stmt.Bind(1, static_cast<int64_t>(run.JobId)).Bind(2, run.Cmd).Bind(3, run.Result).Run();
    if (audit) InsertAuditRow(*FDb, *audit);
    FDb->Exec("COMMIT");
  } catch (...) {
    FDb->RollbackQuietly();
    throw;
  }
}

std::vector<TJobRunRecord> TSqliteStore::ListJobRuns() {
  std::lock_guard lock(FMutex);
  auto stmt = FDb->Prepare("SELECT JOBID, JOBCMD, RESULT FROM JOB_RUN ORDER BY RUN_NO");
  std::vector<TJobRunRecord> runs;
  while (stmt.Step())
    runs.push_back({static_cast<int32_t>(stmt.ColumnInt(0)), stmt.ColumnText(1), stmt.ColumnText(2)});
  return runs;
}

int64_t TSqliteStore::CountRows(const TTableDef& table) {
  std::lock_guard lock(FMutex);
  // A table name cannot be a bound parameter, so it is joined into the text.
  auto stmt = FDb->Prepare("SELECT COUNT(*) FROM " + std::string(table.Name));
  stmt.Step();
  return stmt.ColumnInt(0);
}

void TSqliteStore::Analyze() {
  std::lock_guard lock(FMutex);
  // Refreshes the statistics SQLite's query planner uses to choose indexes.
  FDb->Exec("ANALYZE");
}

std::vector<TCustomerRecord> TSqliteStore::ListCustomers() {
  std::lock_guard lock(FMutex);
  auto stmt = FDb->Prepare("SELECT CUST_ID, NAME, AGE, MARITAL_STATUS FROM CUSTOMER ORDER BY CUST_ID");
  std::vector<TCustomerRecord> customers;
  while (stmt.Step())
    customers.push_back({static_cast<int32_t>(stmt.ColumnInt(0)), stmt.ColumnText(1),
                         static_cast<int32_t>(stmt.ColumnInt(2)), static_cast<int32_t>(stmt.ColumnInt(3))});
  return customers;
}

bool TSqliteStore::HasAnyUser() {
  std::lock_guard lock(FMutex);
  // Yields exactly one row, 0 or 1, and stops at the first user instead of counting them all.
  auto stmt = FDb->Prepare("SELECT EXISTS (SELECT 1 FROM USERS)");
  stmt.Step();
  return stmt.ColumnInt(0) != 0;
}

std::optional<TUserVerifier> TSqliteStore::FindUser(const std::string& userName) {
  std::lock_guard lock(FMutex);
  auto stmt = FDb->Prepare(
      "SELECT USER_NAME, SALT, ITERATIONS, STORED_KEY, SERVER_KEY FROM USERS WHERE USER_NAME = ?1");
  stmt.Bind(1, userName);
  if (!stmt.Step()) return std::nullopt;
  return TUserVerifier{stmt.ColumnText(0), stmt.ColumnBlob(1), static_cast<int32_t>(stmt.ColumnInt(2)),
                       stmt.ColumnBlob(3), stmt.ColumnBlob(4)};
}

std::string TSqliteStore::DecoySecret() {
  std::lock_guard lock(FMutex);
  // Several servers may share the file: the first one's secret stays.
  auto insert = FDb->Prepare("INSERT OR IGNORE INTO SERVER_SECRET (NAME, SECRET) VALUES ('decoy', ?1)");
  // A random value is made on each call but ignored once the row exists, so the secret has to be
  // read back rather than returned from here.
  insert.BindBlob(1, wire::MakeRandomSecret(32)).Run();
  auto select = FDb->Prepare("SELECT SECRET FROM SERVER_SECRET WHERE NAME = 'decoy'");
  if (!select.Step()) throw EDatabaseError("The server's secret cannot be read");
  return select.ColumnBlob(0);
}

void TSqliteStore::PutUser(const TUserVerifier& user) {
  std::lock_guard lock(FMutex);
  // Replaces salt, iterations and both keys in one statement, so a reader never meets a mix of old
  // and new values.
  auto stmt = FDb->Prepare(
      "INSERT INTO USERS (USER_NAME, SALT, ITERATIONS, STORED_KEY, SERVER_KEY) VALUES (?1, ?2, ?3, ?4, ?5) "
      "ON CONFLICT (USER_NAME) DO UPDATE SET SALT = excluded.SALT, ITERATIONS = excluded.ITERATIONS, "
      "STORED_KEY = excluded.STORED_KEY, SERVER_KEY = excluded.SERVER_KEY");
  stmt.Bind(1, user.UserName).BindBlob(2, user.Salt).Bind(3, static_cast<int64_t>(user.Iterations));
  stmt.BindBlob(4, user.StoredKey).BindBlob(5, user.ServerKey).Run();
}

}  // namespace ds::server

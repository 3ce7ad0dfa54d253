#pragma once
// The store on a PostgreSQL database shared by any number of servers: every statement
// parameterized, a pool of connections sized to the server's worker threads.
#include <string>

#include "server/store/PgConnectionPool.h"
#include "server/store/Store.h"

namespace ds::server {

/// TStore on PostgreSQL through libpq.
class TPostgresStore final : public TStore {
 public:
  /// Connects (raising EDatabaseError when the database cannot be reached) and creates the
  /// schema and the sample rows when the database has none; several servers may start at
  /// once. poolSize bounds the open connections; while no primary answers, calls wait up to
  /// storeWait for one.
  TPostgresStore(const std::string& conninfo, size_t poolSize,
                 std::chrono::milliseconds storeWait = kDefaultStoreWait);

  // ICatalogueStore
  void SelectRows(const TTableDef& table, const TRowQuery& query, const TRowSink& sink) override;
  int64_t SelectRowsJSON(const TTableDef& table, const TRowQuery& query, size_t maxBytes, std::string& out,
                         TStoreValue& lastKey, std::vector<size_t>* rowEnds) override;
  /// Each read is a round trip to the database server: a reader takes four chunks a time.
  size_t ChunksPerRead() const override { return 4; }
  TApplyResult ApplyChangeList(const TTableDef& table, const TChangeList& changes, int maxErrors,
                               const TApplyCheck& beforeCommit, const TApplyStamp* stamp,
                               const TApplyAudit& audit) override;
  std::optional<TApplyOutcome> FindApplyOutcome(const std::string& id) override;
  TApplyOutcome SettleApply(const TApplyStamp& stamp, std::chrono::milliseconds wait) override;
  void KeepApplyOutcome(const TApplyStamp& stamp, TApplyState state, const std::string& text) override;
  void ForgetApplyOutcomes(const std::string& user, const std::vector<std::string>& ids) override;
  int64_t PruneApplyOutcomes(int64_t cutoff) override;

  // ISampleRecords
  std::vector<TStoreRow> ListDepartments(TDepartmentOrder order) override;
  TDepartmentOrder DepartmentOrder() override;
  void SetDepartmentOrder(TDepartmentOrder order, const TAuditEntry* audit) override;
  std::vector<std::string> InsertDepartments(const std::vector<TDepartmentValues>& rows,
                                             const TAuditEntry* audit) override;
  std::optional<TJobRecord> FindJob(int32_t jobId) override;
  void LogJobRun(const TJobRunRecord& run, const TAuditEntry* audit) override;
  std::vector<TJobRunRecord> ListJobRuns() override;
  int64_t CountRows(const TTableDef& table) override;
  void Analyze() override;
  std::vector<TCustomerRecord> ListCustomers() override;

  // IUserStore
  std::optional<TUserVerifier> FindUser(const std::string& userName) override;
  void PutUser(const TUserVerifier& user) override;
  bool HasAnyUser() override;
  std::string DecoySecret() override;
  std::optional<TUserStanding> UserStanding(const std::string& userName) override;
  void SaveUser(const TUserVerifier& user, std::optional<TUserRole> role, const TAuditEntry& entry) override;
  bool ChangeUser(const std::string& userName, std::optional<TUserRole> role, std::optional<bool> locked,
                  const TAuditEntry& entry) override;
  bool DeleteUser(const std::string& userName, const TAuditEntry& entry) override;
  std::vector<TUserInfo> ListUsers() override;
  void RecordLogin(const TAuditEntry& entry, bool succeeded) override;
  int64_t AddLoginFailure(const std::string& key, int64_t nowMs, int64_t memoryMs) override;
  int64_t LoginFailures(const std::string& key, int64_t nowMs, int64_t memoryMs) override;
  void ClearLoginFailures(const std::string& key) override;

  // IAuditTrail
  void AddAudit(const TAuditEntry& entry) override;
  std::vector<TAuditEntry> ListAudit(const TAuditQuery& query) override;
  int64_t PruneAudit(int64_t beforeMs) override;

  // IBackupSource
  void Backup(const std::filesystem::path& target, int rowsPerStep, const TBackupStepFn& onStep) override;

  /// The pool of connections the calls use (a test's or a benchmark's own statements too).
  const TPgConnectionPool& Pool() const { return FPool; }
  TPgConnectionPool& Pool() { return FPool; }

  /// Serialization failures and deadlocks make a transaction run again this often in all.
  static constexpr int kTransactionAttempts = 5;

 private:
  void InitialiseIfNew();
  /// Runs work on a pooled connection, again on a new one when the link is lost under it
  /// (a failover): work must come out the same when run twice (reads, upserts).
  template <class F>
  auto WithConnection(F&& work);
  /// Runs work inside BEGIN ... COMMIT, again after a serialization failure or deadlock.
  template <class F>
  auto InTransaction(const char* begin, F&& work);
  TPgResult Select(TPgConnection& db, const TTableDef& table, const TRowQuery& query);

  TPgConnectionPool FPool;
};

}  // namespace ds::server

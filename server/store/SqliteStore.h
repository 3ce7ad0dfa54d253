#pragma once
// The store on an embedded SQLite database file (WAL, busy time-out, cached statements).
#include <filesystem>
#include <memory>
#include <mutex>

#include "server/store/SqliteCheckpointer.h"
#include "server/store/SqliteConnection.h"
#include "server/store/SqliteRangeReads.h"
#include "server/store/SqliteReadPool.h"
#include "server/store/Store.h"

namespace ds::server {

/// Settings of the SQLite store.
struct TSqliteStoreOptions {
  int BusyTimeoutMs = 5000;  ///< how long a statement waits for another process's lock
  size_t ReadThreads = 0;    ///< threads reading key ranges side by side (0: by the machine's cores)
};

/// TStore on one SQLite connection shared by every session, one statement at a time; long
/// reads also go as key ranges to read-only connections of their own (the file is in WAL
/// mode, so they see every commit and never wait for a writer).
class TSqliteStore final : public TStore {
 public:
  /// Opens the file, creating the schema and the sample rows when the database is new.
  explicit TSqliteStore(const std::filesystem::path& file, TSqliteStoreOptions options = {});
  ~TSqliteStore() override;

  // ICatalogueStore
  void SelectRows(const TTableDef& table, const TRowQuery& query, const TRowSink& sink) override;
  int64_t SelectRowsJSON(const TTableDef& table, const TRowQuery& query, size_t maxBytes, std::string& out,
                         TStoreValue& lastKey, std::vector<size_t>* rowEnds) override;
  /// Key ranges are read on the read pool, which only a file in WAL mode has.
  IParallelReads* ParallelReads() override { return FRangeReads.get(); }
  TApplyResult ApplyChangeList(const TTableDef& table, const TChangeList& changes, int maxErrors,
                               const TApplyCheck& beforeCommit, const TApplyStamp* stamp,
                               const TApplyAudit& audit) override;
  std::optional<TApplyResult> ApplyChangeBatches(const TTableDef& table, TChangeBatches& batches, int maxErrors,
                                                 const TApplyCheck& beforeCommit, const TChangeTest& needsWhole,
                                                 TChangeList& whole, const TApplyStamp* stamp,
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
  void Backup(const std::filesystem::path& target, int pagesPerStep, const TBackupStepFn& onStep) override;

  /// The database file.
  const std::filesystem::path& File() const { return FFile; }

 private:
  void InitialiseIfNew();
  std::string NextDepartmentNumber(const std::vector<std::string>& used) const;

  std::filesystem::path FFile;
  std::timed_mutex FMutex;  // one statement at a time on the shared connection
  std::unique_ptr<TSqliteConnection> FDb;
  // None when the file is not in WAL mode; the pool last, so its threads end before the rest goes.
  std::unique_ptr<TSqliteRangeReads> FRangeReads;
  std::unique_ptr<TSqliteReadPool> FReadPool;
  // The write-ahead log's checkpoints, off the commits (WAL mode only); it goes before FDb.
  std::unique_ptr<TSqliteCheckpointer> FCheckpointer;
};

}  // namespace ds::server

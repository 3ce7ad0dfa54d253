#pragma once
// The one interface behind which every SQL statement of the server lives, so another
// database can take SQLite's place.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sys/Exceptions.h"
#include "server/store/ApplyOutcome.h"
#include "server/store/ChangeBatches.h"
#include "server/store/ChangeKeys.h"
#include "server/store/ChangeList.h"
#include "server/store/RangeRead.h"
#include "server/store/RowChange.h"
#include "server/store/StoreRecords.h"
#include "server/store/TableDef.h"

namespace ds::server {

/// Called after each backup step with the pages copied so far and the pages in all.
/// An exception from it stops the backup.
using TBackupStepFn = std::function<void(int pagesDone, int pagesTotal)>;
/// Receives the rows of a read one by one; returning false stops the read. It runs while
/// the store is busy with the read, so it must not call the store.
using TRowSink = std::function<bool(const TStoreRow&)>;
/// Sees the outcome of an apply just before it is committed; an exception from it rolls
/// the whole apply back and is raised to the caller.
using TApplyCheck = std::function<void(const TApplyResult&)>;
/// Says something of one change of a delta, as it lies in its list.
using TChangeTest = std::function<bool(const TChangeView&)>;

/// The server's data. Every member is safe to call from several sessions at once.
class TStore {
 public:
  virtual ~TStore() = default;

  /// Reads rows of a catalogue table in key order.
  virtual void SelectRows(const TTableDef& table, const TRowQuery& query, const TRowSink& sink) = 0;
  /// Reads as SelectRows does, appending each row's JSON text (an array of its cells' wire
  /// payloads, comma separated) to out and stopping after the row that brings out to
  /// maxBytes; returns the rows read, the last one's first key field in lastKey. When
  /// rowEnds is given, the size of out after each row is added to it.
  virtual int64_t SelectRowsJSON(const TTableDef& table, const TRowQuery& query, size_t maxBytes, std::string& out,
                                 TStoreValue& lastKey, std::vector<size_t>* rowEnds = nullptr) = 0;
  /// How many chunks of rows a reader is best given per read of the store: more than one
  /// where each read is a round trip to a database server, so fewer trips carry the rows.
  virtual size_t ChunksPerRead() const { return 1; }
  /// How many key ranges of one read the store can read at once, each on a connection of its
  /// own; 1 where it cannot (then KeyAt and ReadRangeJSON are not offered).
  virtual size_t ParallelReads() const { return 1; }
  /// The first key field of the row that lies offset rows into what query selects (its skip
  /// counted, its limit not), or nothing when it selects no more rows than that.
  virtual std::optional<TStoreValue> KeyAt(const TTableDef& table, const TRowQuery& query, int64_t offset);
  /// Starts reading, on a thread of the store's own, what query selects with the first key
  /// field up to upTo (none: no bound), as SelectRowsJSON writes it, stopping after the row
  /// that brings the text to maxBytes.
  virtual std::shared_ptr<TRangeRead> ReadRangeJSON(const TTableDef& table, TRowQuery query,
                                                    std::optional<TStoreValue> upTo, size_t maxBytes);
  /// Queues a task (that must not raise) for the threads ReadRangeJSON reads on, behind the
  /// reads queued before it.
  virtual void PostRead(std::function<void()> task);
  /// Applies a delta in one transaction; when maxErrors is not -1 and the refused
  /// changes exceed it, everything is rolled back. beforeCommit, when given, runs before
  /// the commit (not after a roll-back) and may still undo everything by raising. With a
  /// stamp, its answer is kept as the outcome of its id in the same transaction (see
  /// TApplyStamp; EApplyRepeated when the id has one). audit, when given, is written in the
  /// same transaction too (not after a roll-back).
  virtual TApplyResult ApplyChangeList(const TTableDef& table, const TChangeList& changes, int maxErrors,
                                       const TApplyCheck& beforeCommit = {}, const TApplyStamp* stamp = nullptr,
                                       const TApplyAudit& audit = {}) = 0;
  /// ApplyChangeList for changes handed over in batches as the delta is read, written
  /// meanwhile where the store can. The outcome and any fault raised are ApplyChangeList's
  /// for the same changes (a failed read raising its error first); when needsWhole holds for
  /// any change, nothing is kept and the changes are given back whole instead (nullopt), for
  /// the caller to prepare and apply with ApplyChangeList. This one always gives them back.
  virtual std::optional<TApplyResult> ApplyChangeBatches(const TTableDef& table, TChangeBatches& batches,
                                                         int maxErrors, const TApplyCheck& beforeCommit,
                                                         const TChangeTest& needsWhole, TChangeList& whole,
                                                         const TApplyStamp* stamp = nullptr,
                                                         const TApplyAudit& audit = {}) {
    (void)table, (void)maxErrors, (void)beforeCommit, (void)needsWhole, (void)stamp, (void)audit;
    whole = GatherChanges(batches);
    return std::nullopt;
  }
  /// ApplyChangeList for changes at hand.
  TApplyResult ApplyChanges(const TTableDef& table, const std::vector<TRowChange>& changes, int maxErrors,
                            const TApplyCheck& beforeCommit = {}) {
    return ApplyChangeList(table, TChangeList(changes), maxErrors, beforeCommit);
  }

  /// The outcome kept for an apply id, if any.
  virtual std::optional<TApplyOutcome> FindApplyOutcome(const std::string& id) = 0;
  /// The outcome of the stamp's id for a client that lost the reply: the one kept; Running
  /// when an apply of it is still under way after waiting up to wait; else NotApplied, kept
  /// so that a request of that id arriving later is never applied.
  virtual TApplyOutcome SettleApply(const TApplyStamp& stamp, std::chrono::milliseconds wait) = 0;
  /// Keeps the outcome of an apply that wrote nothing (rolled back, or failed), unless its
  /// id has one.
  virtual void KeepApplyOutcome(const TApplyStamp& stamp, TApplyState state, const std::string& text) = 0;
  /// Forgets the outcomes of ids whose answer a client of user has (see TApplyStamp::Settled).
  virtual void ForgetApplyOutcomes(const std::string& user, const std::vector<std::string>& ids) = 0;
  /// Drops the outcomes made before cutoff (seconds since 1970); returns how many.
  virtual int64_t PruneApplyOutcomes(int64_t cutoff) = 0;

  /// Every department in the given order.
  virtual std::vector<TStoreRow> ListDepartments(TDepartmentOrder order) = 0;
  /// The ordering of the department list that every session of every server shares.
  virtual TDepartmentOrder DepartmentOrder() = 0;
  /// Sets the shared ordering of the department list (recording audit, when given, with it).
  virtual void SetDepartmentOrder(TDepartmentOrder order, const TAuditEntry* audit = nullptr) = 0;
  /// Inserts departments all or none, each under a new DEPT_NO; returns the numbers. audit,
  /// when given, is recorded in the same transaction with the new numbers added to its detail.
  virtual std::vector<std::string> InsertDepartments(const std::vector<TDepartmentValues>& rows,
                                                     const TAuditEntry* audit = nullptr) = 0;

  /// The job with that id, if there is one.
  virtual std::optional<TJobRecord> FindJob(int32_t jobId) = 0;
  /// Logs a run of a job (recording audit, when given, in the same transaction).
  virtual void LogJobRun(const TJobRunRecord& run, const TAuditEntry* audit = nullptr) = 0;
  /// Every logged run, oldest first.
  virtual std::vector<TJobRunRecord> ListJobRuns() = 0;
  /// Number of rows of a catalogue table.
  virtual int64_t CountRows(const TTableDef& table) = 0;
  /// Refreshes the database's query statistics.
  virtual void Analyze() = 0;

  /// Every customer in id order.
  virtual std::vector<TCustomerRecord> ListCustomers() = 0;

  /// The verifiers of a user, if the user exists.
  virtual std::optional<TUserVerifier> FindUser(const std::string& userName) = 0;
  /// Adds a user or replaces its verifiers; a user added so is an admin (the first user of
  /// a store, as users made before roles existed are).
  virtual void PutUser(const TUserVerifier& user) = 0;
  /// True when at least one user exists.
  virtual bool HasAnyUser() = 0;
  /// The secret the decoy verifiers of unknown users are derived from: random, made the
  /// first time it is asked for and kept, so an unknown user's salt stays the same across
  /// restarts and on every server of this store, as a real user's does.
  virtual std::string DecoySecret() = 0;
  /// The user's role and lock, if the user exists.
  virtual std::optional<TUserStanding> UserStanding(const std::string& userName) = 0;
  /// Adds a user (with role, or reader when none is given) or, for one that exists,
  /// replaces its verifiers and, when given, its role; records entry in the same transaction.
  virtual void SaveUser(const TUserVerifier& user, std::optional<TUserRole> role, const TAuditEntry& entry) = 0;
  /// Sets what is given of an existing user's role and lock, recording entry with it;
  /// false (and nothing recorded) when there is no such user.
  virtual bool ChangeUser(const std::string& userName, std::optional<TUserRole> role, std::optional<bool> locked,
                          const TAuditEntry& entry) = 0;
  /// Removes a user, recording entry with it; false (nothing recorded) when there is none.
  virtual bool DeleteUser(const std::string& userName, const TAuditEntry& entry) = 0;
  /// Every user by name.
  virtual std::vector<TUserInfo> ListUsers() = 0;
  /// Records a login attempt; a good one (succeeded) sets the user's last login and clears
  /// its failed logins, a failed one for an existing user counts one more.
  virtual void RecordLogin(const TAuditEntry& entry, bool succeeded) = 0;
  /// Records an action that changed nothing in the store (a backup, a refused call).
  virtual void AddAudit(const TAuditEntry& entry) = 0;
  /// The audit entries the query selects, oldest first.
  virtual std::vector<TAuditEntry> ListAudit(const TAuditQuery& query) = 0;
  /// Drops audit entries older than beforeMs; returns how many.
  virtual int64_t PruneAudit(int64_t beforeMs) = 0;
  /// Adds a failed login to key's count, which restarts when its last failure is older than
  /// memoryMs; returns the count. Counts older than that are dropped meanwhile.
  virtual int64_t AddLoginFailure(const std::string& key, int64_t nowMs, int64_t memoryMs) = 0;
  /// The failed logins counted for key no longer ago than memoryMs.
  virtual int64_t LoginFailures(const std::string& key, int64_t nowMs, int64_t memoryMs) = 0;
  /// Forgets key's failed logins.
  virtual void ClearLoginFailures(const std::string& key) = 0;

  /// Copies the live database into a new file at target (an SQLite database that a server
  /// can serve), pagesPerStep pages (or rows) at a time, letting other sessions work
  /// meanwhile. A failed backup leaves no file behind.
  virtual void Backup(const std::filesystem::path& target, int pagesPerStep,
                      const TBackupStepFn& onStep) = 0;
  /// Replaces the rows of BENCH with the given number of generated rows.
  virtual void GenerateBigTable(int64_t rows) = 0;
};

inline std::optional<TStoreValue> TStore::KeyAt(const TTableDef&, const TRowQuery&, int64_t) {
  throw EInvalidOperation("This store reads no key ranges side by side");
}

inline void TStore::PostRead(std::function<void()>) {
  throw EInvalidOperation("This store reads no key ranges side by side");
}

inline std::shared_ptr<TRangeRead> TStore::ReadRangeJSON(const TTableDef&, TRowQuery, std::optional<TStoreValue>,
                                                         size_t) {
  throw EInvalidOperation("This store reads no key ranges side by side");
}

}  // namespace ds::server

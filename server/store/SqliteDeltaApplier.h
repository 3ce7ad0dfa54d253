#pragma once
// Applies a delta to one table inside one transaction, with optimistic matching on the
// original values of the "in where" fields.
#include <functional>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/store/ChangeBatches.h"
#include "server/store/ChangeKeys.h"
#include "server/store/ChangeList.h"
#include "server/store/SqliteConnection.h"

namespace ds::server {

/// Applies the changes of one delta; the caller holds the connection exclusively.
class TSqliteDeltaApplier {
 public:
  TSqliteDeltaApplier(TSqliteConnection& db, const TTableDef& table);

  /// Checks the whole delta, then applies it change by change in one transaction.
  /// A malformed delta raises EDatabaseError before anything is written.
  /// beforeCommit (when given) sees the outcome before the commit; raising from it rolls
  /// everything back.
  TApplyResult Apply(const TChangeList& changes, int maxErrors,
                     const std::function<void(const TApplyResult&)>& beforeCommit = {},
                     const TApplyAudit& audit = {});
  /// Apply for changes handed over while the delta is read: each batch is written as it
  /// comes, inside the one transaction, which is rolled back when the read fails. The
  /// outcome, and which fault is raised, are Apply's for the same changes: a failed read
  /// first, then a malformed change, then a fault of the store. When needsWhole holds for a
  /// change, everything is rolled back and the changes are given back in whole (nullopt).
  std::optional<TApplyResult> ApplyBatches(TChangeBatches& batches, int maxErrors,
                                           const std::function<void(const TApplyResult&)>& beforeCommit,
                                           const std::function<bool(const TChangeView&)>& needsWhole,
                                           TChangeList& whole, const TApplyAudit& audit = {});

 private:
  class TTransaction;
  /// Where an ApplyBatches run stands; its faults are kept for the end of the read.
  struct TBatchRun {
    TApplyResult Result;
    std::unique_ptr<TTransaction> Transaction;
    std::exception_ptr ShapeFault, StoreFault;
    bool Writing = false;   // the transaction is open and nothing stopped it
    bool GivenBack = false; // a change needs the delta whole
    size_t Index = 0;       // the delta's index of the next change
    std::vector<TChangeList> Read;  // every batch so far, should the changes be given back
  };
  /// Starts (again) from the first change: a new transaction, nothing kept.
  void BeginRun(TBatchRun& run);
  /// Takes the next change of the delta (batch's change at) in a run.
  void TakeChange(TBatchRun& run, const TChangeList& batch, size_t at, int maxErrors,
                  const std::function<bool(const TChangeView&)>& needsWhole);
  /// Applies change (list's change at, the delta's change index), noting a refusal in
  /// result; false when that was one too many.
  bool ApplyCounted(const TChangeView& change, const TChangeList& list, size_t at, size_t index, int maxErrors,
                    TApplyResult& result);
  /// Applies one change; returns the reason when it is refused, empty when applied. The
  /// values are bound where they lie in the list.
  std::string ApplyOne(const TChangeView& change);
  std::string ApplyInsert(const TChangeView& change);
  std::string ApplyModify(const TChangeView& change);
  std::string ApplyDelete(const TChangeView& change);
  std::optional<TStoreRow> CurrentRow(const std::vector<std::optional<TStoreValue>>& values);
  /// The SQL of a statement on the given fields, built once per delta.
  const std::string& CachedSql(std::map<std::vector<int>, std::string>& cache, const std::vector<int>& fields,
                               bool insert);
  /// The last statement of a kind, kept with the fields it writes: the changes of a delta
  /// mostly write the same fields, so most changes need no look-up.
  struct TLastStatement {
    std::vector<int> Fields;
    sqlite3_stmt* Handle = nullptr;
  };
  /// The statement on the given fields, from last when they are its fields.
  TSqliteStatement StatementFor(TLastStatement& last, std::map<std::vector<int>, std::string>& cache,
                                const std::vector<int>& fields, bool insert);

  TSqliteConnection& FDb;
  const TTableDef& FTable;
  const std::vector<int> FWhere;
  std::map<std::vector<int>, std::string> FInsertSql, FUpdateSql;
  sqlite3_stmt* FDelete = nullptr;
  TLastStatement FLastInsert, FLastUpdate;
  std::vector<int> FFields;  // scratch: the fields a change writes
};

/// Turns a SQLite constraint message into the reason shown to the user.
std::string ConstraintReason(const std::string& sqliteMessage);

}  // namespace ds::server

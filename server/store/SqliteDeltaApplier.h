#pragma once
// Applies a delta to one table inside one transaction, with optimistic matching on the
// original values of the "in where" fields.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "server/store/ChangeBatches.h"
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
                     const std::function<void(const TApplyResult&)>& beforeCommit = {});
  /// Apply for changes handed over while the delta is read: each batch is written as it
  /// comes, inside the one transaction, which is rolled back when the read fails. The
  /// outcome, and which fault is raised, are Apply's for the same changes: a failed read
  /// first, then a malformed change, then a fault of the store. When needsWhole holds for a
  /// change, everything is rolled back and the changes are given back in whole (nullopt).
  std::optional<TApplyResult> ApplyBatches(TChangeBatches& batches, int maxErrors,
                                           const std::function<void(const TApplyResult&)>& beforeCommit,
                                           const std::function<bool(const TRowChange&)>& needsWhole,
                                           TChangeList& whole);

 private:
  /// Applies change index, noting a refusal in result; false when that was one too many.
  bool ApplyCounted(const TRowChange& change, size_t index, int maxErrors, TApplyResult& result);
  /// Applies one change; returns the reason when it is refused, empty when applied.
  std::string ApplyOne(const TRowChange& change);
  std::string ApplyInsert(const TRowChange& change);
  std::string ApplyModify(const TRowChange& change);
  std::string ApplyDelete(const TRowChange& change);
  std::optional<TStoreRow> CurrentRow(const std::vector<std::optional<TStoreValue>>& values);
  /// The SQL of a statement on the given fields, built once per delta.
  const std::string& CachedSql(std::map<std::vector<int>, std::string>& cache, const std::vector<int>& fields,
                               bool insert);

  TSqliteConnection& FDb;
  const TTableDef& FTable;
  const std::vector<int> FWhere;
  std::map<std::vector<int>, std::string> FInsertSql, FUpdateSql;
  std::string FDeleteSql;
  std::vector<int> FFields;  // scratch: the fields a change writes
};

/// Turns a SQLite constraint message into the reason shown to the user.
std::string ConstraintReason(const std::string& sqliteMessage);

}  // namespace ds::server

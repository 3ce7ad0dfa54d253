/*
 * Applies row changes to one table inside a single immediate transaction and reports those it
 * refused. Apply has the whole list and checks its shape up front, while ApplyBatches writes as
 * batches arrive and holds faults back until the read ends. Both write through ApplyCounted and
 * ApplyOne, where a broken table rule becomes a refusal text and other faults raise. Statements,
 * SQL texts and a scratch field list carry over from one change to the next, so an applier serves
 * one call at a time.
 */
#include "server/store/SqliteDeltaApplier.h"

#include <optional>

#include "platform/sys/StrUtils.h"
#include "server/store/ChangeRules.h"
#include "server/store/DeltaRules.h"
#include "server/store/SqlText.h"
#include "server/store/SqliteAudit.h"

namespace ds::server {

// Scope guard for the transaction: leaving the scope without Commit or Rollback, as when an
// exception passes through, undoes every change.
class TSqliteDeltaApplier::TTransaction {
 public:
  explicit TTransaction(TSqliteConnection& db) : FDb(db) { FDb.Exec("BEGIN IMMEDIATE"); }
  ~TTransaction() {
    if (FOpen) FDb.RollbackQuietly();
  }
  void Commit() {
    // If COMMIT raises, FOpen is still true and the destructor rolls back.
    FDb.Exec("COMMIT");
    FOpen = false;
  }
  void Rollback() {
    // Cleared first, so the destructor does not attempt a second rollback when this one raises.
    FOpen = false;
    FDb.Exec("ROLLBACK");
  }

 private:
  TSqliteConnection& FDb;
  bool FOpen = true;
};

std::string ConstraintReason(const std::string& message) {
  // Matches on fragments, because the table and column names that SQLite appends vary. A message
  // that fits none is passed on unchanged.
  auto has = [&](const char* part) { return message.find(part) != std::string::npos; };
  if (has("UNIQUE constraint failed") || has("PRIMARY KEY"))
    return "Key violation: a row with this key already exists";
  if (has("FOREIGN KEY constraint failed"))
    return "The change breaks a reference between tables";
  if (has("NOT NULL constraint failed")) return "A required field has no value";
  if (has("CHECK constraint failed")) return "A value is out of the allowed range";
  return message;
}

TSqliteDeltaApplier::TSqliteDeltaApplier(TSqliteConnection& db, const TTableDef& table)
    : FDb(db), FTable(table), FWhere(WhereFields(table)) {}

const std::string& TSqliteDeltaApplier::CachedSql(std::map<std::vector<int>, std::string>& cache,
                                                  const std::vector<int>& fields, bool insert) {
  auto found = cache.find(fields);
  // Each cache must hold one kind of statement, since insert is not part of the key. Map nodes do
  // not move, so the returned reference survives later additions.
  if (found == cache.end())
    found = cache.emplace(fields, insert ? InsertSql(FTable, fields) : UpdateSql(FTable, fields, FWhere)).first;
  return found->second;
}

bool TSqliteDeltaApplier::ApplyCounted(const TChangeView& change, const TChangeList& list, size_t at, size_t index,
                                       int maxErrors, TApplyResult& result) {
  std::string reason = ApplyOne(change);
  if (reason.empty()) return true;
  const TRowChange& refused = list.At(at);
  // An insert has no original values, so the row it collided with is looked up by its new key; the
  // other kinds use the key they started from.
  const auto& values = refused.Kind == TUpdateKind::Insert ? refused.NewValues : refused.OldValues;
  result.Refused.push_back({index, refused.Kind, reason, CurrentRow(values)});
  ++result.ErrorCount;
  // -1 sets no limit. With maxErrors 2 the third refusal makes 3 <= 2 false and stops the apply;
  // with 0 the first one does.
  return maxErrors == -1 || result.ErrorCount <= maxErrors;
}

TSqliteStatement TSqliteDeltaApplier::StatementFor(TLastStatement& last, std::map<std::vector<int>, std::string>& cache,
                                                   const std::vector<int>& fields, bool insert) {
  // If preparing raises, neither member has changed, so the remembered handle still belongs to the
  // remembered fields.
  if (!last.Handle || last.Fields != fields) {
    last.Handle = FDb.Statement(CachedSql(cache, fields, insert));
    last.Fields = fields;
  }
  return TSqliteStatement(FDb.Handle(), last.Handle);
}

TApplyResult TSqliteDeltaApplier::Apply(const TChangeList& changes, int maxErrors,
                                        const std::function<void(const TApplyResult&)>& beforeCommit,
                                        const TApplyAudit& audit) {
  for (size_t i = 0; i < changes.Size(); ++i) CheckChangeShape(FTable, changes.ViewAt(i), i);
  TApplyResult result;
  TTransaction transaction(FDb);
  for (size_t i = 0; i < changes.Size(); ++i) {
    if (!ApplyCounted(changes.ViewAt(i), changes, i, i, maxErrors, result)) {
      transaction.Rollback();
      result.RolledBack = true;
      return result;
    }
  }
  // Not reached after a rollback for too many refusals. The audit row follows the check and shares
  // the transaction, so it exists only if the changes do.
  if (beforeCommit) beforeCommit(result);
  if (audit) {
    std::string keys;
    keys.reserve(ChangeKeysSizeHint(changes.Size()));
    AppendChangeKeys(FTable, changes, keys);
    InsertAuditRow(FDb, audit(result, changes.Size(), keys));
  }
  transaction.Commit();
  return result;
}

void TSqliteDeltaApplier::BeginRun(TBatchRun& run) {
  // The old transaction must end before the next BEGIN IMMEDIATE, since SQLite does not nest
  // transactions.
  run.Transaction.reset();
  run = TBatchRun();
  try {
    run.Transaction = std::make_unique<TTransaction>(FDb);
    run.Writing = true;
  } catch (...) {
    run.StoreFault = std::current_exception();
  }
}

void TSqliteDeltaApplier::TakeChange(TBatchRun& run, const TChangeList& batch, size_t at, int maxErrors,
                                     const std::function<bool(const TChangeView&)>& needsWhole) {
  const TChangeView& change = batch.ViewAt(at);
  // Counted even when nothing is written any more, so that positions in faults and the audit count
  // refer to the whole delta.
  const size_t index = run.Index++;
  if (needsWhole && needsWhole(change)) {
    run.GivenBack = true;
    run.Writing = false;
    run.Transaction.reset();
    return;
  }
  // Shape checks go on after a store fault or a rollback, because a malformed change further on
  // takes precedence. Only the first shape fault is kept.
  if (!run.ShapeFault) {
    try {
      CheckChangeShape(FTable, change, index);
    } catch (...) {
      run.ShapeFault = std::current_exception();
      run.Writing = false;
    }
  }
  if (!run.Writing) return;
  try {
    if (!ApplyCounted(change, batch, at, index, maxErrors, run.Result)) {
      run.Writing = false;
      // Set before the rollback; should that raise, the store fault is kept as well and is the one
      // ApplyBatches reports.
      run.Result.RolledBack = true;
      run.Transaction->Rollback();
    }
  } catch (...) {
    run.StoreFault = std::current_exception();
    run.Writing = false;
  }
}

std::optional<TApplyResult> TSqliteDeltaApplier::ApplyBatches(
    TChangeBatches& batches, int maxErrors, const std::function<void(const TApplyResult&)>& beforeCommit,
    const std::function<bool(const TChangeView&)>& needsWhole, TChangeList& whole, const TApplyAudit& audit) {
  // Every fault is kept until the read has ended, since Apply would have raised a fault of
  // the read before any other, and a malformed change before anything the store said.
  TBatchRun run;
  BeginRun(run);
  TChangeList batch;
  for (;;) {
    const TChangeBatches::TNext next = batches.Next(batch);
    if (next == TChangeBatches::TNext::End) break;
    if (next == TChangeBatches::TNext::Restart) {
      BeginRun(run);
      continue;
    }
    for (size_t i = 0; i < batch.Size() && !run.GivenBack; ++i) TakeChange(run, batch, i, maxErrors, needsWhole);
    // Batches are kept even once the changes are to be given back, because whole must also hold
    // those that arrive afterwards.
    run.Read.push_back(std::move(batch));
  }
  if (auto readFault = batches.Error()) std::rethrow_exception(readFault);
  // Returning or rethrowing from here on destroys run, and with it any transaction still open,
  // which rolls the written changes back.
  if (run.GivenBack) {
    whole = TChangeList();
    for (const TChangeList& part : run.Read) whole.Append(part);
    return std::nullopt;
  }
  if (run.ShapeFault) std::rethrow_exception(run.ShapeFault);
  if (run.StoreFault) std::rethrow_exception(run.StoreFault);
  if (run.Result.RolledBack) return std::move(run.Result);
  if (beforeCommit) beforeCommit(run.Result);
  if (audit) {
    std::string keys;
    keys.reserve(ChangeKeysSizeHint(run.Index));
    for (const TChangeList& part : run.Read) AppendChangeKeys(FTable, part, keys);
    InsertAuditRow(FDb, audit(run.Result, run.Index, keys));
  }
  run.Transaction->Commit();
  return std::move(run.Result);
}

std::string TSqliteDeltaApplier::ApplyOne(const TChangeView& change) {
  try {
    switch (change.Kind) {
      case TUpdateKind::Insert: return ApplyInsert(change);
      case TUpdateKind::Modify: return ApplyModify(change);
      case TUpdateKind::Delete: return ApplyDelete(change);
    }
  } catch (const EStoreConstraintError& e) {
    // By default SQLite undoes just the failed statement on a broken constraint, so the
    // transaction stays usable for the next change.
    return ConstraintReason(e.Message());
  }
  return {};
}

std::string TSqliteDeltaApplier::ApplyInsert(const TChangeView& change) {
  if (std::string reason = CheckChangeRules(FTable, change.NewValues, true); !reason.empty()) return reason;
  std::vector<int>& fields = FFields;
  WrittenFields(FTable, change.NewValues, fields);
  if (fields.empty()) return "The new row has no values";
  // The change's values stay put until the statement is done with them.
  auto stmt = StatementFor(FLastInsert, FInsertSql, fields, true);
  // Parameters count from 1 in the order of fields: with fields {0, 2}, parameter 1 takes new
  // value 0 and parameter 2 takes new value 2.
  for (size_t i = 0; i < fields.size(); ++i) stmt.BindView(static_cast<int>(i + 1), change.NewValues[fields[i]]);
  stmt.Run();
  return {};
}

std::string TSqliteDeltaApplier::ApplyModify(const TChangeView& change) {
  if (std::string reason = CheckChangeRules(FTable, change.NewValues, false); !reason.empty()) return reason;
  std::vector<int>& setFields = FFields;
  WrittenFields(FTable, change.NewValues, setFields);
  // A change that writes no field leaves the row alone.
  if (setFields.empty()) return {};
  const std::vector<int>& where = FWhere;
  auto stmt = StatementFor(FLastUpdate, FUpdateSql, setFields, false);
  int param = 1;
  // New values come first, then the originals to match. Setting {2, 3} where {0, 2} binds new 2
  // and 3 to parameters 1 and 2, and old 0 and 2 to 3 and 4.
  for (int f : setFields) stmt.BindView(param++, change.NewValues[f]);
  for (int f : where) stmt.BindView(param++, change.OldValues[f]);
  stmt.Run();
  // SQLite counts matched rows even when their values stay the same, so 0 means that no row still
  // has the original values.
  return FDb.Changes() == 0 ? kRecordChangedMessage : std::string();
}

std::string TSqliteDeltaApplier::ApplyDelete(const TChangeView& change) {
  const std::vector<int>& where = FWhere;
  // One statement does for all deletes, as the matched fields are fixed when the applier is built.
  if (!FDelete) FDelete = FDb.Statement(DeleteSql(FTable, where));
  TSqliteStatement stmt(FDb.Handle(), FDelete);
  int param = 1;
  for (int f : where) stmt.BindView(param++, change.OldValues[f]);
  stmt.Run();
  return FDb.Changes() == 0 ? kRecordChangedMessage : std::string();
}

std::optional<TStoreRow> TSqliteDeltaApplier::CurrentRow(const std::vector<std::optional<TStoreValue>>& values) {
  const std::vector<int> keys = FTable.KeyFields();
  if (keys.empty()) return std::nullopt;
  // Without a complete key no single row can be named, so the refusal carries no current row.
  for (int k : keys)
    if (!values[k]) return std::nullopt;
  // Runs on the applying connection, so it sees the earlier changes of this delta before they are
  // committed.
  auto stmt = FDb.Prepare(SelectMatchingSql(FTable, keys));
  for (size_t i = 0; i < keys.size(); ++i) stmt.Bind(static_cast<int>(i + 1), *values[keys[i]]);
  if (!stmt.Step()) return std::nullopt;
  TStoreRow row;
  for (size_t i = 0; i < FTable.Fields.size(); ++i) row.push_back(stmt.Column(static_cast<int>(i), FTable.Fields[i].Kind));
  return row;
}

}  // namespace ds::server

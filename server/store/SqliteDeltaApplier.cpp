/*
 * Writes a delta to one table inside a single transaction and collects the changes that the table
 * refuses. Apply takes a complete list, while ApplyBatches writes batches as they are read and
 * orders its faults as Apply would. Both send each change through ApplyCounted and ApplyOne to an
 * insert, update or delete, where an empty text means success and any other text is the reason for
 * refusal. Too many refusals roll everything back; otherwise beforeCommit runs and the transaction
 * commits.
 */
#include "server/store/SqliteDeltaApplier.h"

#include <optional>

#include "platform/sys/StrUtils.h"
#include "server/store/ChangeRules.h"
#include "server/store/DeltaRules.h"
#include "server/store/SqlText.h"

namespace ds::server {
namespace {

class TTransaction {
 public:
  // IMMEDIATE takes the write lock at the start, so a competing writer is met here and not halfway
  // through the changes. If this raises, no transaction is open and the destructor does not run.
  explicit TTransaction(TSqliteConnection& db) : FDb(db) { FDb.Exec("BEGIN IMMEDIATE"); }
  ~TTransaction() {
    if (FOpen) FDb.RollbackQuietly();
  }
  // FOpen is cleared only after COMMIT succeeds, so a failed commit is still rolled back by the
  // destructor.
  void Commit() {
    FDb.Exec("COMMIT");
    FOpen = false;
  }
  void Rollback() {
    // Cleared first, so the destructor does not try again when ROLLBACK raises.
    FOpen = false;
    FDb.Exec("ROLLBACK");
  }

 private:
  TSqliteConnection& FDb;
  bool FOpen = true;
};

}  // namespace

// Searches the whole message, since RaiseSqliteError puts its context in front, as in "SQL: UNIQUE
// constraint failed". An unknown message is returned unchanged, so the refusal still has a reason.
std::string ConstraintReason(const std::string& message) {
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

// The look-up uses the field list alone, so a cache must be used with the same insert flag each
// time. Changes with the same fields share one text and thus one prepared statement. The reference
// stays valid, as map entries do not move.
const std::string& TSqliteDeltaApplier::CachedSql(std::map<std::vector<int>, std::string>& cache,
                                                  const std::vector<int>& fields, bool insert) {
  auto found = cache.find(fields);
  if (found == cache.end())
    found = cache.emplace(fields, insert ? InsertSql(FTable, fields) : UpdateSql(FTable, fields, FWhere)).first;
  return found->second;
}

bool TSqliteDeltaApplier::ApplyCounted(const TRowChange& change, size_t index, int maxErrors, TApplyResult& result) {
  std::string reason = ApplyOne(change);
  if (reason.empty()) return true;
  // An insert has its key among the new values; the other kinds find their row by the old ones.
  const auto& values = change.Kind == TUpdateKind::Insert ? change.NewValues : change.OldValues;
  result.Refused.push_back({index, change.Kind, reason, CurrentRow(values)});
  ++result.ErrorCount;
  // -1 sets no limit. With 0 the first refusal returns false; with 2 the third does.
  return maxErrors == -1 || result.ErrorCount <= maxErrors;
}

TApplyResult TSqliteDeltaApplier::Apply(const TChangeList& changes, int maxErrors,
                                        const std::function<void(const TApplyResult&)>& beforeCommit) {
  // Shapes are checked before the transaction starts, so a malformed change raises without
  // anything written or locked.
  for (size_t i = 0; i < changes.Size(); ++i) CheckChangeShape(FTable, changes.At(i), i);
  TApplyResult result;
  TTransaction transaction(FDb);
  for (size_t i = 0; i < changes.Size(); ++i) {
    if (!ApplyCounted(changes.At(i), i, maxErrors, result)) {
      transaction.Rollback();
      result.RolledBack = true;
      return result;
    }
  }
  // Runs inside the transaction: what it writes through this connection is committed with the
  // delta, and if it raises, the destructor rolls both back.
  if (beforeCommit) beforeCommit(result);
  transaction.Commit();
  return result;
}

std::optional<TApplyResult> TSqliteDeltaApplier::ApplyBatches(
    TChangeBatches& batches, int maxErrors, const std::function<void(const TApplyResult&)>& beforeCommit,
    const std::function<bool(const TRowChange&)>& needsWhole, TChangeList& whole) {
  // Every fault is kept until the read has ended, since Apply would have raised a fault of
  // the read before any other, and a malformed change before anything the store said.
  TApplyResult result;
  std::optional<TTransaction> transaction;
  std::exception_ptr shapeFault, storeFault;
  bool writing = false, givenBack = false;
  size_t index = 0;
  std::vector<TChangeList> read;  // every batch so far, should the changes be given back
  // Starts from nothing, both at first and on a restart. The old transaction is dropped before the
  // new BEGIN because SQLite does not nest them. A failing BEGIN is kept as a store fault, and
  // reading goes on without writing.
  auto begin = [&] {
    result = TApplyResult();
    shapeFault = storeFault = nullptr;
    givenBack = false;
    index = 0;
    read.clear();
    transaction.reset();
    try {
      transaction.emplace(FDb);
      writing = true;
    } catch (...) {
      storeFault = std::current_exception();
      writing = false;
    }
  };
  begin();
  TChangeList batch;
  for (;;) {
    const TChangeBatches::TNext next = batches.Next(batch);
    if (next == TChangeBatches::TNext::End) break;
    if (next == TChangeBatches::TNext::Restart) {
      begin();
      continue;
    }
    // index runs on across batches, so batches of three and two changes get positions 0 to 4, the
    // same as in one list.
    for (size_t i = 0; i < batch.Size() && !givenBack; ++i, ++index) {
      const TRowChange& change = batch.At(i);
      if (needsWhole && needsWhole(change)) {
        // The writes are undone at once, but reading goes on, since the caller needs the complete
        // list.
        givenBack = true;
        writing = false;
        transaction.reset();
        break;
      }
      // Only the first malformed change is kept. Checking continues after a store fault or a
      // rollback, because a shape fault found later still takes precedence.
      if (!shapeFault) {
        try {
          CheckChangeShape(FTable, change, index);
        } catch (...) {
          shapeFault = std::current_exception();
          writing = false;
        }
      }
      if (!writing) continue;
      try {
        if (!ApplyCounted(change, index, maxErrors, result)) {
          // Set before the rollback, which may raise; that error then becomes the store fault and
          // is reported ahead of the result.
          writing = false;
          result.RolledBack = true;
          transaction->Rollback();
        }
      } catch (...) {
        storeFault = std::current_exception();
        writing = false;
      }
    }
    // Kept even when nothing is being written, as a later change may still require the whole list.
    read.push_back(std::move(batch));
  }
  // The order of these exits is the precedence: a read fault, then giving the changes back, a
  // malformed change, a store fault, and last the rolled-back result. An uncommitted transaction
  // is undone by its destructor.
  if (auto readFault = batches.Error()) std::rethrow_exception(readFault);
  if (givenBack) {
    whole = TChangeList();
    for (const TChangeList& part : read) whole.Append(part);
    return std::nullopt;
  }
  if (shapeFault) std::rethrow_exception(shapeFault);
  if (storeFault) std::rethrow_exception(storeFault);
  if (result.RolledBack) return result;
  if (beforeCommit) beforeCommit(result);
  transaction->Commit();
  return result;
}

std::string TSqliteDeltaApplier::ApplyOne(const TRowChange& change) {
  try {
    switch (change.Kind) {
      case TUpdateKind::Insert: return ApplyInsert(change);
      case TUpdateKind::Modify: return ApplyModify(change);
      case TUpdateKind::Delete: return ApplyDelete(change);
    }
  } catch (const EStoreConstraintError& e) {
    return ConstraintReason(e.Message());
  }
  return {};
}

std::string TSqliteDeltaApplier::ApplyInsert(const TRowChange& change) {
  if (std::string reason = CheckChangeRules(FTable, change.NewValues, true); !reason.empty()) return reason;
  // A member reused as scratch space for each insert and update; its contents last only until the
  // next change.
  std::vector<int>& fields = FFields;
  fields.clear();
  // A field given as NULL is written as NULL, while a field not given is left out and gets the
  // column's default.
  for (size_t i = 0; i < FTable.Fields.size(); ++i)
    if (change.NewValues[i] && (FTable.Fields[i].Flags & pfInUpdate)) fields.push_back(static_cast<int>(i));
  if (fields.empty()) return "The new row has no values";
  auto stmt = FDb.Prepare(CachedSql(FInsertSql, fields, true));
  for (size_t i = 0; i < fields.size(); ++i) stmt.Bind(static_cast<int>(i + 1), *change.NewValues[fields[i]]);
  stmt.Run();
  return {};
}

std::string TSqliteDeltaApplier::ApplyModify(const TRowChange& change) {
  if (std::string reason = CheckChangeRules(FTable, change.NewValues, false); !reason.empty()) return reason;
  std::vector<int>& setFields = FFields;
  setFields.clear();
  for (size_t i = 0; i < FTable.Fields.size(); ++i)
    if (change.NewValues[i] && (FTable.Fields[i].Flags & pfInUpdate)) setFields.push_back(static_cast<int>(i));
  // A change that writes no field leaves the row alone.
  if (setFields.empty()) return {};
  const std::vector<int>& where = FWhere;
  auto stmt = FDb.Prepare(CachedSql(FUpdateSql, setFields, false));
  int param = 1;
  // Follows UpdateSql's numbering: with one set field and two where fields, the new value is 1 and
  // the old values are 2 and 3.
  for (int f : setFields) stmt.Bind(param++, *change.NewValues[f]);
  for (int f : where) stmt.Bind(param++, *change.OldValues[f]);
  stmt.Run();
  // The old values are part of the WHERE, so no changed row means that the row is gone or one of
  // those values differs.
  return FDb.Changes() == 0 ? kRecordChangedMessage : std::string();
}

std::string TSqliteDeltaApplier::ApplyDelete(const TRowChange& change) {
  const std::vector<int>& where = FWhere;
  // The where fields are fixed at construction, so one text serves every delete.
  if (FDeleteSql.empty()) FDeleteSql = DeleteSql(FTable, where);
  auto stmt = FDb.Prepare(FDeleteSql);
  int param = 1;
  for (int f : where) stmt.Bind(param++, *change.OldValues[f]);
  stmt.Run();
  return FDb.Changes() == 0 ? kRecordChangedMessage : std::string();
}

// Reads by key alone, so it finds a row whose other values have changed, or the one that blocks a
// duplicate insert. It runs in the open transaction and therefore sees earlier changes of the same
// delta.
std::optional<TStoreRow> TSqliteDeltaApplier::CurrentRow(const std::vector<std::optional<TStoreValue>>& values) {
  const std::vector<int> keys = FTable.KeyFields();
  if (keys.empty()) return std::nullopt;
  for (int k : keys)
    if (!values[k]) return std::nullopt;
  auto stmt = FDb.Prepare(SelectMatchingSql(FTable, keys));
  for (size_t i = 0; i < keys.size(); ++i) stmt.Bind(static_cast<int>(i + 1), *values[keys[i]]);
  if (!stmt.Step()) return std::nullopt;
  TStoreRow row;
  for (size_t i = 0; i < FTable.Fields.size(); ++i) row.push_back(stmt.Column(static_cast<int>(i), FTable.Fields[i].Kind));
  return row;
}

}  // namespace ds::server

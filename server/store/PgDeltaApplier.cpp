/*
 * Turns a list of row changes into inserts, updates and deletes and reports the ones that were
 * refused. Apply first tries to pipeline the whole delta under one savepoint; when keys repeat or
 * a table rule breaks, it runs the changes one by one, each under its own savepoint, and records
 * the outcomes afresh. An update or delete that matches no row counts as refused. Refused changes
 * are then looked up by key for the row as it stands, and too many of them roll the transaction
 * back.
 */
#include "server/store/PgDeltaApplier.h"

#include <set>

#include "server/store/ChangeRules.h"
#include "server/store/DeltaRules.h"
#include "server/store/SqlText.h"

namespace ds::server {
namespace {

// Statements sent before their results are read; small enough that neither side's socket
// buffer fills while the other waits.
constexpr size_t kPipelineBatch = 256;

constexpr TSqlDialect kPg = TSqlDialect::Postgres;

/// Leaves pipeline mode on every path; a connection left in it is dropped by the pool.
class TPipeline {
 public:
  explicit TPipeline(TPgConnection& db) : FDb(db) {
    if (!PQenterPipelineMode(FDb.Handle())) FDb.Raise(nullptr, "SQL");
  }
  // libpq refuses to leave pipeline mode while results are unread, as after an exception in
  // mid-batch; Broken() then reports the connection.
  ~TPipeline() { PQexitPipelineMode(FDb.Handle()); }
  /// Reads the result of the next statement; null once the connection failed.
  TPgResult Next() {
    TPgResult result(PQgetResult(FDb.Handle()), PQclear);
    if (result) {
      // Each statement's results end with a null.
      while (PGresult* extra = PQgetResult(FDb.Handle())) PQclear(extra);
    }
    return result;
  }
  /// Sends the sync point of a batch; after its results comes this marker.
  void Sync() {
    if (!PQpipelineSync(FDb.Handle())) FDb.Raise(nullptr, "SQL");
  }
  void AwaitSync() {
    // No null follows a sync marker, so this reads exactly one result, unlike Next().
    TPgResult result(PQgetResult(FDb.Handle()), PQclear);
    if (!result || PQresultStatus(result.get()) != PGRES_PIPELINE_SYNC) FDb.Raise(result.get(), "SQL");
  }

 private:
  TPgConnection& FDb;
};

// The variant's index keeps the number 1 apart from the text "1", and the separator marks where
// each key field ends. A missing key value, or a table without keys, gives an empty text, which
// KeysRepeat passes over.
std::string KeyText(const TTableDef& table, const std::vector<std::optional<TStoreValue>>& values) {
  std::string text;
  for (int k : table.KeyFields()) {
    if (!values[k]) return {};
    text += std::to_string(values[k]->index()) + ":" + StoreValueToText(*values[k]) + '\x1f';
  }
  return text;
}

}  // namespace

std::string PgConstraintReason(const EPgError& error) {
  const std::string& state = error.SqlState();
  if (state == "23505") return kKeyViolationMessage;
  if (state == "23503") return kReferenceMessage;
  if (state == "23502") return kRequiredMessage;
  if (state == "23514" || state == "22003") return kRangeMessage;
  // Other refusals, such as 22001 for a text too long for its column, show the database's own
  // message.
  return "The value cannot be stored: " + error.Primary();
}

// FDeleteSql is built from FWhere, so FWhere must stay declared before it in the class. Both db
// and table are held by reference and must outlive the applier.
TPgDeltaApplier::TPgDeltaApplier(TPgConnection& db, const TTableDef& table)
    : FDb(db), FTable(table), FWhere(WhereFields(table)), FDeleteSql(DeleteSql(table, FWhere, kPg)) {}

const std::string* TPgDeltaApplier::Statement(const TRowChange& change, TPgParams& params, TOutcome& outcome) {
  auto refuse = [&](std::string reason) -> const std::string* {
    outcome = {false, std::move(reason)};
    return nullptr;
  };
  const auto& fields = FTable.Fields;
  if (change.Kind == TUpdateKind::Delete) {
    for (int f : FWhere) params.Add(*change.OldValues[f], fields[f].Kind);
    return &FDeleteSql;
  }
  const bool insert = change.Kind == TUpdateKind::Insert;
  if (std::string reason = CheckChangeRules(FTable, change.NewValues, insert); !reason.empty()) return refuse(reason);
  std::vector<int>& written = FWritten;
  WrittenFields(FTable, change.NewValues, written);
  // Parameters are bound by position: for an update the written fields come first, then the "in
  // where" fields, and the SQL text has to number them alike.
  for (int f : written) params.Add(*change.NewValues[f], fields[f].Kind);
  // The key is the list of written fields, so changes that write the same fields share one text.
  // Inserts and updates need separate maps because the same list gives different SQL. Map nodes
  // stay put, which keeps returned pointers valid.
  auto& cache = insert ? FInsertSql : FUpdateSql;
  auto cached = [&]() -> const std::string* {
    auto found = cache.find(written);
    if (found == cache.end())
      found = cache.emplace(written, insert ? InsertSql(FTable, written, kPg) : UpdateSql(FTable, written, FWhere, kPg))
                  .first;
    return &found->second;
  };
  if (insert) return written.empty() ? refuse("The new row has no values") : cached();
  // A change that writes no field leaves the row alone.
  if (written.empty()) return nullptr;
  for (int f : FWhere) params.Add(*change.OldValues[f], fields[f].Kind);
  return cached();
}

// An update claims both its old and its new key, so deleting key 5 and later inserting key 5 is a
// repeat. An update that gives its unchanged key again also counts as one, which merely costs the
// slower path.
bool TPgDeltaApplier::KeysRepeat(const TChangeList& changes) const {
  std::set<std::string> seen;
  auto repeats = [&](const std::vector<std::optional<TStoreValue>>& values) {
    const std::string key = KeyText(FTable, values);
    return !key.empty() && !seen.insert(key).second;
  };
  for (size_t i = 0; i < changes.Size(); ++i) {
    const TRowChange& change = changes.At(i);
    if (change.Kind != TUpdateKind::Insert && repeats(change.OldValues)) return true;
    if (change.Kind != TUpdateKind::Delete && repeats(change.NewValues)) return true;
  }
  return false;
}

bool TPgDeltaApplier::ApplyPipelined(const TChangeList& changes, std::vector<TOutcome>& outcomes) {
  // Statements are prepared before the pipeline (it takes none); each batch's parameters
  // are made just before it is sent, so that a large delta never holds them all at once.
  std::vector<const std::string*> names(changes.Size(), nullptr);
  for (size_t i = 0; i < changes.Size(); ++i) {
    TPgParams params;
    if (const std::string* sql = Statement(changes.At(i), params, outcomes[i])) names[i] = &FDb.Prepared(*sql, params);
  }
  TPipeline pipeline(FDb);
  std::vector<size_t> batch;
  for (size_t next = 0; next < changes.Size();) {
    batch.clear();
    for (; next < changes.Size() && batch.size() < kPipelineBatch; ++next) {
      // A null name marks a change already refused or one that writes nothing.
      if (!names[next]) continue;
      TPgParams params;
      // The first pass has recorded the outcome, so this second one is dropped; the call is made
      // for its parameters.
      TOutcome same;
      Statement(changes.At(next), params, same);
      FDb.Send(*names[next], params);
      batch.push_back(next);
    }
    if (batch.empty()) break;
    // Inside a transaction block a sync does not commit. It ends the batch, and with it the
    // skipping of statements that follows an error.
    pipeline.Sync();
    std::optional<EPgError> failure;
    for (const size_t index : batch) {
      TPgResult result = pipeline.Next();
      const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
      if (status == PGRES_COMMAND_OK) {
        if (ChangedRows(result.get()) == 0) outcomes[index] = {false, kRecordChangedMessage};
      } else if (status != PGRES_PIPELINE_ABORTED && !failure) {
        try {
          // Raise builds the error from the result; it is caught at once so that the rest of the
          // batch can still be read.
          FDb.Raise(result.get(), "SQL");
        } catch (const EPgError& e) {
          failure = e;
        }
        if (!result) throw *failure;  // the connection is gone: nothing more will come
      }
    }
    pipeline.AwaitSync();
    if (failure) {
      // Thrown only after the sync has been read, so the pipeline can be left properly. Returning
      // false also ends pipeline mode first, which Apply's ROLLBACK TO SAVEPOINT needs, since
      // PQexec does not work within it.
      if (!failure->Refusal()) throw *failure;
      return false;
    }
  }
  return true;
}

void TPgDeltaApplier::ApplyOneByOne(const TChangeList& changes, std::vector<TOutcome>& outcomes) {
  for (size_t i = 0; i < changes.Size(); ++i) {
    TPgParams params;
    // Clears what an abandoned pipeline run may have left for this change.
    outcomes[i] = {};
    const std::string* sql = Statement(changes.At(i), params, outcomes[i]);
    if (!sql) continue;
    // PostgreSQL rejects further statements after an error until a rollback; the savepoint limits
    // that rollback to this one change.
    FDb.Exec("SAVEPOINT ds_change");
    try {
      TPgResult result = FDb.Run(*sql, params);
      if (ChangedRows(result.get()) == 0) outcomes[i] = {false, kRecordChangedMessage};
      FDb.Exec("RELEASE SAVEPOINT ds_change");
    } catch (const EPgError& e) {
      if (!e.Refusal()) throw;
      FDb.Exec("ROLLBACK TO SAVEPOINT ds_change");
      outcomes[i] = {false, PgConstraintReason(e)};
    }
  }
}

TApplyResult TPgDeltaApplier::Apply(const TChangeList& changes, int maxErrors) {
  for (size_t i = 0; i < changes.Size(); ++i) CheckChangeShape(FTable, changes.At(i), i);
  std::vector<TOutcome> outcomes(changes.Size());
  // All at once when no two changes touch one row, so that reading a refused change's
  // current row afterwards sees what reading it right after the change would.
  bool done = false;
  if (!KeysRepeat(changes)) {
    FDb.Exec("SAVEPOINT ds_delta");
    done = ApplyPipelined(changes, outcomes);
    FDb.Exec(done ? "RELEASE SAVEPOINT ds_delta" : "ROLLBACK TO SAVEPOINT ds_delta");
  }
  if (!done) ApplyOneByOne(changes, outcomes);

  TApplyResult result;
  for (size_t i = 0; i < changes.Size(); ++i) {
    if (outcomes[i].Applied) continue;
    const TRowChange& change = changes.At(i);
    // A refused insert has no old row, so its new key is used, which finds the row it collided
    // with, if any.
    const auto& values = change.Kind == TUpdateKind::Insert ? change.NewValues : change.OldValues;
    result.Refused.push_back({i, change.Kind, outcomes[i].Reason, CurrentRow(values)});
    ++result.ErrorCount;
    // -1 sets no limit. With 0 the first refusal rolls back, with 2 the third does, and the result
    // then lists the refusals up to that one.
    if (maxErrors != -1 && result.ErrorCount > maxErrors) {
      FDb.Exec("ROLLBACK");
      result.RolledBack = true;
      return result;
    }
  }
  return result;
}

// Looks up by key fields alone, so a row whose other fields have changed is still found. No key, a
// missing key value or a vanished row gives nullopt.
std::optional<TStoreRow> TPgDeltaApplier::CurrentRow(const std::vector<std::optional<TStoreValue>>& values) {
  const std::vector<int> keys = FTable.KeyFields();
  if (keys.empty()) return std::nullopt;
  TPgParams params;
  for (int k : keys) {
    if (!values[k]) return std::nullopt;
    params.Add(*values[k], FTable.Fields[k].Kind);
  }
  TPgResult result = FDb.Run(SelectMatchingSql(FTable, keys, kPg), params);
  if (PQntuples(result.get()) == 0) return std::nullopt;
  TPgRow row(result.get(), 0);
  TStoreRow cells;
  // Column i is read as field i, so the select must list its columns in the order of
  // FTable.Fields.
  for (size_t i = 0; i < FTable.Fields.size(); ++i) cells.push_back(row.Cell(static_cast<int>(i), FTable.Fields[i].Kind));
  return cells;
}

}  // namespace ds::server

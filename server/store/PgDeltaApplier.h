#pragma once
// Applies a delta to one table of the PostgreSQL store inside the caller's transaction, with
// optimistic matching on the original values of the "in where" fields.
#include <map>
#include <string>
#include <vector>

#include "server/store/PgConnection.h"
#include "server/store/ChangeList.h"

namespace ds::server {

/// Applies the changes of one delta; the caller has begun the transaction and commits it
/// unless Apply rolled it back. Other transactions' conflicting changes either wait for
/// this one or make a change here match no row, so of two conflicting deltas one wins.
class TPgDeltaApplier {
 public:
  TPgDeltaApplier(TPgConnection& db, const TTableDef& table);

  /// Checks the whole delta (EDatabaseError before anything is written), then applies it.
  /// Raises EPgError for failures other than broken table rules; the caller rolls back.
  TApplyResult Apply(const TChangeList& changes, int maxErrors);

 private:
  /// What one change came to: applied, or refused for a reason.
  struct TOutcome {
    bool Applied = true;
    std::string Reason;
  };
  /// The statement of a change; null when the change writes nothing or breaks a row rule
  /// (the reason then goes to outcome). The text stays valid as long as this applier.
  const std::string* Statement(const TRowChange& change, TPgParams& params, TOutcome& outcome);
  /// Sends every statement at once (a pipeline); false when one broke a table rule.
  bool ApplyPipelined(const TChangeList& changes, std::vector<TOutcome>& outcomes);
  /// One change after the other, each under a savepoint so a broken rule refuses only it.
  void ApplyOneByOne(const TChangeList& changes, std::vector<TOutcome>& outcomes);
  bool KeysRepeat(const TChangeList& changes) const;
  std::optional<TStoreRow> CurrentRow(const std::vector<std::optional<TStoreValue>>& values);

  TPgConnection& FDb;
  const TTableDef& FTable;
  const std::vector<int> FWhere;
  // The statements' texts, made once per set of written fields.
  std::map<std::vector<int>, std::string> FInsertSql, FUpdateSql;
  std::string FDeleteSql;
  std::vector<int> FWritten;  // scratch: the fields a change writes
};

/// The reason shown for an error that broke a table rule.
std::string PgConstraintReason(const EPgError& error);

}  // namespace ds::server

#pragma once
// The store's role for the catalogue tables: reading their rows, applying deltas to them and
// keeping the outcome of each apply, so a client that lost a reply can learn it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "server/store/ApplyOutcome.h"
#include "server/store/ChangeBatches.h"
#include "server/store/ChangeKeys.h"
#include "server/store/ChangeList.h"
#include "server/store/RowChange.h"
#include "server/store/StoreRecords.h"
#include "server/store/TableDef.h"

namespace ds::server {

class IParallelReads;

/// Receives the rows of a read one by one; returning false stops the read. It runs while
/// the store is busy with the read, so it must not call the store.
using TRowSink = std::function<bool(const TStoreRow&)>;
/// Sees the outcome of an apply just before it is committed; an exception from it rolls
/// the whole apply back and is raised to the caller.
using TApplyCheck = std::function<void(const TApplyResult&)>;
/// Says something of one change of a delta, as it lies in its list.
using TChangeTest = std::function<bool(const TChangeView&)>;

/// Rows and applies of the catalogue tables. Every member is safe to call from several
/// sessions at once.
class ICatalogueStore {
 public:
  virtual ~ICatalogueStore() = default;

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
  /// Reading one read's key ranges side by side, where the store offers it (else null).
  virtual IParallelReads* ParallelReads() { return nullptr; }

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
};

}  // namespace ds::server

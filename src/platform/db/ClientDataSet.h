#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/AppServer.h"
#include "platform/db/ChangeLogObserver.h"
#include "platform/db/DataSet.h"
#include "platform/db/Params.h"
#include "platform/db/ReconcileError.h"

namespace ds {

class TDataSource;
class TRecordStore;
class TChangeLog;
class TMasterDataLink;
class TChangeLogDelta;

/// What a dataset learnt of an apply whose reply was lost, once the server told it.
struct TApplySettlement {
  enum class TKind {
    Applied,     ///< it was committed: the log is settled as if the reply had arrived
    NotApplied,  ///< nothing was applied: the changes are still in the log
    Failed,      ///< the server refused the whole delta (Message): the changes are still in the log
  };
  TKind Kind = TKind::NotApplied;
  int Refused = 0;      ///< Applied: changes the server refused (reconciled like any refusal)
  std::string Message;  ///< Failed: the server's message
};

/// An in-memory table fed by a provider (or created locally), with a change log that keeps
/// each record's original values, a delta sent by ApplyUpdates, and reconciling of refused
/// changes. Rows are stored by column, not as one object per row.
class TClientDataSet : public TDataSet {
 public:
  TClientDataSet();
  ~TClientDataSet() override;

  /// The provider's name on the server ("DSPJob").
  const std::string& ProviderName() const { return FProviderName; }
  void SetProviderName(std::string name) { FProviderName = std::move(name); }
  /// The provider connection (borrowed), or null for an in-memory dataset.
  IAppServer* RemoteServer() const { return FRemoteServer; }
  void SetRemoteServer(IAppServer* server) { FRemoteServer = server; }
  /// Rows per request: -1 all, 0 structure only, N a packet of N (more fetched on demand).
  int PacketSize() const { return FPacketSize; }
  void SetPacketSize(int size) { FPacketSize = size; }
  /// Stored parameters, sent with the open request.
  TParams& Params() { return FParams; }
  const TParams& Params() const { return FParams; }

  /// The master's data source for a detail dataset (borrowed), or null.
  TDataSource* MasterSource() const;
  void SetMasterSource(TDataSource* source);
  /// Fields of the master matched against IndexFieldNames ("COUNTRY"; ';' separates several).
  const std::string& MasterFields() const { return FMasterFields; }
  void SetMasterFields(std::string fields) { FMasterFields = std::move(fields); }
  /// Order of the records ("JOB_COUNTRY"; ';' separates several); empty: arrival order.
  const std::string& IndexFieldNames() const { return FIndexFieldNames; }
  void SetIndexFieldNames(std::string names);

  /// Shows the records ordered by the field at fieldIndex (ties keep the dataset's own
  /// order), or in the dataset's own order for -1. Only the view changes: the change log,
  /// the current record and master-detail links stay; a pending record is posted first.
  /// Closing goes back to the dataset's own order.
  void SetViewOrder(int fieldIndex, bool descending = false);
  /// The field the view is ordered by, or -1.
  int ViewOrderField() const { return FViewOrderField; }
  /// True when that order is descending.
  bool ViewOrderDescending() const { return FViewOrderDescending; }

  /// Number of changed records in the change log; 0 when closed.
  int ChangeCount() const;
  /// Posts (or cancels) a pending record, sends the change log, reconciles refused changes;
  /// returns the number of refused changes. maxErrors -1: no limit.
  int ApplyUpdates(int maxErrors);
  /// The id of the apply whose reply was lost and whose outcome is not known yet; empty when
  /// none. Kept with the change log, which must stay as it was sent meanwhile.
  const std::string& PendingApplyId() const { return FPendingApplyId; }
  /// Makes id (32 lowercase hexadecimal digits) the pending apply, for a change log restored
  /// as it was when that apply was sent; the next settling asks the server about it. Empty
  /// clears it. EInvalidOperation when the dataset is closed or id is malformed.
  void RestorePendingApplyId(const std::string& id);
  /// Asks the server what became of the pending apply and settles the change log by it
  /// (accepted changes leave, refused ones are reconciled, OnApplySettled is told); waits,
  /// bounded, while it still runs elsewhere. False when nothing was pending (or settling
  /// is already under way). ApplyUpdates does this first: a committed apply is then its
  /// answer, one not applied is sent again at once.
  bool SettlePendingApply();
  /// Told once the outcome of a pending apply is known; without a handler, a failed apply
  /// raises its error from SettlePendingApply.
  std::function<void(TClientDataSet& dataSet, const TApplySettlement& settlement)> OnApplySettled;
  /// Undoes every change in the log.
  void CancelUpdates();
  /// Status of the current record in the change log.
  TUpdateStatus UpdateStatus() const;
  /// Status of the record at recNo (from 1, as RecNo counts, the pending insert included);
  /// usUnmodified outside the records. Constant time: for marking every changed row.
  TUpdateStatus UpdateStatusAt(int recNo) const;
  /// Creates an empty, open, provider-less dataset from FieldDefs (or the persistent fields).
  void CreateDataSet();
  /// Fetches the next packet (PacketSize > 0); false when the provider has no more rows.
  bool GetNextPacket();
  /// Appends every remaining row of a packet as unmodified records (the dataset must be open
  /// and its fields match the packet's columns by position).
  void AppendPacket(TDataPacket& packet);

  /// The observer told of every change of the log (borrowed; null: none).
  IChangeLogObserver* ChangeLogObserver() const { return FLogObserver; }
  void SetChangeLogObserver(IChangeLogObserver* observer) { FLogObserver = observer; }
  /// The log's entry of a row of the store (as RowChanged names it).
  TLoggedChange LoggedChange(uint32_t row) const;
  /// The same, read in place (for writing it out without copies).
  TLoggedChangeView LoggedChangeView(uint32_t row) const;
  /// Every entry of the log, in the order the rows entered it.
  std::vector<TLoggedChange> LoggedChanges() const;
  /// The rows of those entries, in the same order.
  std::vector<uint32_t> LoggedRows() const;
  /// Puts changes kept from an earlier session back into the log of this open dataset: a
  /// modified or deleted row is found by its key fields among the rows not changed yet (a
  /// detail first fetches the rows of its key), or added when the server has it no more;
  /// its original values become those kept. EDatabaseError, with nothing changed, when the
  /// changes do not fit the fields. Returns the row each change went to (UINT32_MAX for an
  /// unmodified entry), in the order given.
  std::vector<uint32_t> RestoreChanges(const std::vector<TLoggedChange>& changes);

  /// Called once per refused change during ApplyUpdates; sets the action (default raSkip).
  std::function<void(TDataSet& dataSet, EReconcileError& e, TUpdateKind updateKind,
                     TReconcileAction& action)>
      OnReconcileError;

  TVariant GetFieldOldValue(const TField& field) const override;

 protected:
  void InternalOpen() override;
  void InternalClose() override;
  int InternalRecordCount() const override;
  TVariant InternalGetValue(int recIndex, int fieldIndex) const override;
  TVariant InternalGetOldValue(int recIndex, int fieldIndex) const override;
  int InternalPost(bool inserting, int recIndex, const std::vector<TVariant>& values,
                   const std::vector<bool>& changed) override;
  void InternalDelete(int recIndex) override;
  void InternalRefresh() override;

 private:
  friend class TMasterDataLink;
  void OpenFromProvider();
  void CreateStorage();
  void BindFields(const std::vector<TColumnMeta>& columns);
  void CheckPersistentField(TField& field, const TColumnMeta& column) const;
  std::vector<int> MapColumns(const std::vector<TColumnMeta>& columns) const;
  int LoadPacket(TDataPacket& packet, const std::vector<int>& columnOfField);
  void RebuildView();
  bool RowMatchesFilter(uint32_t row) const;
  int IndexOfRow(uint32_t row) const;
  void MasterChanged(bool force);
  bool HoldsFilteredRows() const;
  void FetchDetail(const std::vector<TVariant>& key);
  void RestoreAfterChange(uint32_t keepRow);
  void NotifyLogChanged();
  void FetchDetailsOf(const std::vector<TLoggedChange>& changes);
  bool HoldsRowsOf(const std::vector<TVariant>& key) const;
  TChangeLogDelta ChangeLogDelta() const;
  TReconcileAction Reconcile(const TDeltaChange& change, const TUpdateError& error, uint32_t row);
  void ApplyAction(TReconcileAction action, const TDeltaChange& change, const TUpdateError& error,
                   const std::vector<TVariant>& corrected, uint32_t row);
  void RebaseOnServerRow(const TDeltaChange& change, const TUpdateError& error,
                         const std::vector<TVariant>& changed, uint32_t row);
  IAppServer& Server() const;
  /// A refused change as it was sent, with the server's answer and its row.
  struct TRefusal {
    TDeltaChange Change;
    const TUpdateError* Error;
    uint32_t Row;
  };
  std::vector<TColumnMeta> DeltaFields() const;
  int SettleAnswer(const TApplyResult& result, const TChangeLogDelta& delta);
  void ReconcileEach(const std::vector<TRefusal>& refused);
  std::optional<int> Settle(bool forApply);
  int SettleRecovered(const TApplyResult& result);
  void AcceptSent(size_t index, const std::vector<TColumnMeta>& fields);
  void ClearPendingApply();
  void DoAfterOpen() override;
  void DoOnNewRecord() override;
  bool InternalFetchMore() override;
  void InternalNearEnd(int recIndex) override;

  std::string FProviderName;
  IAppServer* FRemoteServer = nullptr;
  int FPacketSize = -1;
  TParams FParams;
  std::string FMasterFields;
  std::string FIndexFieldNames;
  std::unique_ptr<TMasterDataLink> FMasterLink;
  std::unique_ptr<TRecordStore> FStore;
  std::unique_ptr<TChangeLog> FLog;
  std::vector<uint32_t> FView;          // visible rows, in index order
  std::vector<int> FIndexFields;        // field indexes of IndexFieldNames
  int FViewOrderField = -1;             // the user's order of the view, over the index order
  bool FViewOrderDescending = false;
  std::vector<TVariant> FFilter;        // detail: key the visible rows must carry
  bool FFilterActive = false;
  bool FShowNone = false;               // detail without a current master record
  std::vector<TVariant> FMasterKey;     // last master key seen
  bool FMasterKeyValid = false;
  bool FAllFetched = true;
  int FFetched = 0;                     // provider rows received (for Skip)
  bool FFromProvider = false;
  bool FCreating = false;
  bool FDestroying = false;
  IChangeLogObserver* FLogObserver = nullptr;
  // An apply whose reply was lost: its id, and its changes as sent (row, change).
  std::string FPendingApplyId;
  std::vector<std::pair<uint32_t, TDeltaChange>> FPendingSent;
  bool FSettling = false;
};

}  // namespace ds

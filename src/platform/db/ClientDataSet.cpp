/*
 * Keeps a client dataset's rows in a store and shows them through FView, a list of store row
 * numbers in display order. A record position is looked up in FView first, and the row number
 * found there leads to the values in the store and to the status and originals in the change log.
 * Posts and deletes record the change in the log and then tell the observer. RebuildView derives
 * the list again from log visibility, the master key filter, the index fields and the view order.
 * Store and log are created together and dropped together, so row numbers hold only until the next
 * close or refresh.
 */
#include "platform/db/ClientDataSet.h"

#include <algorithm>

#include "platform/db/ChangeLog.h"
#include "platform/db/DataSource.h"
#include "platform/db/MasterDataLink.h"
#include "platform/db/NameCompare.h"
#include "platform/db/ReconcileDataSet.h"
#include "platform/db/RecordStore.h"
#include "platform/db/ViewSort.h"
#include "platform/db/ValueCompare.h"
#include "platform/sys/StrUtils.h"

namespace ds {

TClientDataSet::TClientDataSet() = default;

TClientDataSet::~TClientDataSet() {
  // Set before Close, because InternalClose reads it: a dataset being destroyed neither tells the
  // observer nor sends the server a reset request.
  FDestroying = true;
  FMasterLink.reset();
  try {
    Close();
  } catch (...) {  // nothing can report it any more; the request was only a courtesy to the server
  }
}

// Raises unless both a connection and a provider name are set, so callers can use the reference
// without a check of their own.
IAppServer& TClientDataSet::Server() const {
  if (!FRemoteServer || FProviderName.empty()) DatabaseError("Missing data provider or data packet");
  return *FRemoteServer;
}

// ---- settings -----------------------------------------------------------------

TDataSource* TClientDataSet::MasterSource() const { return FMasterLink ? FMasterLink->DataSource() : nullptr; }

void TClientDataSet::SetMasterSource(TDataSource* source) {
  if (!source) {
    FMasterLink.reset();
    // Without a master nothing restricts the rows, so both the key filter and the empty view are
    // lifted before the view is rebuilt.
    FFilterActive = FShowNone = false;
    if (Active()) {
      RebuildView();
      SetCurrent(0, false);
      NotifyDataSetChanged();
    }
    return;
  }
  if (source->DataSet() == this) DatabaseError("Circular datalinks are not allowed");
  if (!FMasterLink) FMasterLink = std::make_unique<TMasterDataLink>(*this);
  // The remembered key came from the previous source. Left valid, it could make MasterChanged take
  // an equal key from the new source for no change and return early.
  FMasterKeyValid = false;
  FMasterLink->SetDataSource(source);
}

void TClientDataSet::SetIndexFieldNames(std::string names) {
  FIndexFieldNames = std::move(names);
  // While closed only the names are kept; InternalOpen resolves them to field indexes once the
  // fields exist.
  if (!Active()) return;
  CheckBrowseMode();
  FIndexFields.clear();
  for (const std::string& n : SplitNames(FIndexFieldNames)) FIndexFields.push_back(FieldByName(n)->Index());
  RebuildView();
  SetCurrent(0, false);
  NotifyDataSetChanged();
}

// ---- open and close --------------------------------------------------------------

void TClientDataSet::InternalOpen() {
  if (FCreating) {
    CreateStorage();
  } else {
    OpenFromProvider();
  }
  FIndexFields.clear();
  for (const std::string& n : SplitNames(FIndexFieldNames)) FIndexFields.push_back(FieldByName(n)->Index());
  // The first view is built unfiltered. DoAfterOpen then calls MasterChanged, which narrows it
  // when there is a master link.
  FMasterKeyValid = false;
  FShowNone = false;
  FFilterActive = false;
  RebuildView();
}

void TClientDataSet::CreateStorage() {
  std::vector<TFieldType> types;
  for (const TField* f : Fields()) types.push_back(f->DataType());
  FStore = std::make_unique<TRecordStore>(types);
  FLog = std::make_unique<TChangeLog>(types);
  FView.clear();
  // Rows made locally have no provider to fetch more from, so the storage counts as complete;
  // InternalRefresh sets both values again after loading its packet.
  FAllFetched = true;
  FFetched = 0;
}

void TClientDataSet::InternalClose() {
  // Both answers are taken first, since the lines below clear the provider flag and drop the log
  // they depend on.
  const bool reset = FFromProvider && !FDestroying;
  const bool hadChanges = FLog && FLog->Count() > 0;
  FViewOrderField = -1;
  FViewOrderDescending = false;
  ClearPendingApply();  // the change log goes with it
  FStore.reset();
  FLog.reset();
  FView.clear();
  FFilterActive = FShowNone = FMasterKeyValid = false;
  FFromProvider = false;
  FAllFetched = true;
  FFetched = 0;
  // Fields made by default belong to this opening only and go with it; persistent fields stay for
  // the next one.
  if (DefaultFields()) {
    Fields().Clear();
    SetDefaultFields(false);
  }
  // Told only after store and log are gone, so ChangeCount gives the observer 0 here.
  if (hadChanges && !FDestroying) NotifyLogChanged();
  if (reset && FRemoteServer) FRemoteServer->AS_GetRecords(FProviderName, 0, grReset, TParams(), 0);
}

void TClientDataSet::CreateDataSet() {
  CheckInactive();
  if (Fields().Count() == 0) {
    if (FieldDefs().Count() == 0) DatabaseError("Cannot create a dataset without fields");
    SetDefaultFields(true);
    for (const TFieldDef& d : FieldDefs()) {
      auto f = CreateFieldOfType(d.DataType, d.Size);
      f->SetFieldName(d.Name);
      f->SetRequired(d.Required);
      f->SetProviderFlags(d.ProviderFlags);
      Fields().Add(std::move(f));
    }
  }
  // Makes InternalOpen create empty storage instead of asking a provider. It is lowered on failure
  // too, or a later ordinary Open would also yield an empty local dataset.
  FCreating = true;
  try {
    Open();
  } catch (...) {
    FCreating = false;
    throw;
  }
  FCreating = false;
}

// ---- view ---------------------------------------------------------------------------

bool TClientDataSet::RowMatchesFilter(uint32_t row) const {
  if (!FFilterActive) return true;
  // Index field k is compared with key value k, and the shorter list sets the limit: with two
  // index fields and one key value, only the first field is checked.
  for (size_t k = 0; k < FIndexFields.size() && k < FFilter.size(); ++k) {
    if (!SameValue(FStore->Get(row, FIndexFields[k]), FFilter[k])) return false;
  }
  return true;
}

void TClientDataSet::RebuildView() {
  FView.clear();
  if (!FStore || FShowNone) return;
  const uint32_t rows = FStore->RowCount();
  for (uint32_t r = 0; r < rows; ++r) {
    if (FLog->Visible(r) && RowMatchesFilter(r)) FView.push_back(r);
  }
  if (!FIndexFields.empty()) {
    // Compares field by field, a later field deciding only when the earlier ones are equal. Being
    // stable, the sort leaves rows with equal keys in store order.
    std::stable_sort(FView.begin(), FView.end(), [this](uint32_t a, uint32_t b) {
      for (int f : FIndexFields) {
        const int c = CompareValues(FStore->Get(a, f), FStore->Get(b, f));
        if (c != 0) return c < 0;
      }
      return false;
    });
  }
  // Runs last, over the index order, so that order is what remains among rows that tie on the
  // chosen field.
  if (FViewOrderField >= 0) SortView(FView, *FStore, FViewOrderField, FViewOrderDescending);
}

void TClientDataSet::SetViewOrder(int fieldIndex, bool descending) {
  if (fieldIndex < -1 || fieldIndex >= FieldCount()) DatabaseError("No field " + std::to_string(fieldIndex) + " to order the records by");
  // Asking again for the order in force does nothing. For -1 the direction is ignored, as the
  // dataset's own order has none.
  if (fieldIndex == FViewOrderField && (fieldIndex < 0 || descending == FViewOrderDescending)) return;
  if (Active()) CheckBrowseMode();
  FViewOrderField = fieldIndex;
  FViewOrderDescending = fieldIndex >= 0 && descending;
  if (!Active() || !FStore) return;
  // The store row is remembered rather than the position, because reordering moves positions but
  // not row numbers. UINT32_MAX stands for no current record.
  const uint32_t current = CurrentIndex() >= 0 ? FView[static_cast<size_t>(CurrentIndex())] : UINT32_MAX;
  RestoreAfterChange(current);
}

int TClientDataSet::IndexOfRow(uint32_t row) const {
  const auto it = std::find(FView.begin(), FView.end(), row);
  return it == FView.end() ? -1 : static_cast<int>(it - FView.begin());
}

int TClientDataSet::InternalRecordCount() const { return static_cast<int>(FView.size()); }

TVariant TClientDataSet::InternalGetValue(int recIndex, int fieldIndex) const {
  return FStore->Get(FView[static_cast<size_t>(recIndex)], fieldIndex);
}

TVariant TClientDataSet::InternalGetOldValue(int recIndex, int fieldIndex) const {
  return FLog->Original(FView[static_cast<size_t>(recIndex)], fieldIndex, *FStore);
}

TVariant TClientDataSet::GetFieldOldValue(const TField& field) const { return TDataSet::GetFieldOldValue(field); }

TUpdateStatus TClientDataSet::UpdateStatus() const {
  if (!Active() || CurrentIndex() < 0 || State() == TDataSetState::dsInsert) {
    return State() == TDataSetState::dsInsert ? TUpdateStatus::usInserted : TUpdateStatus::usUnmodified;
  }
  return FLog->Status(FView[static_cast<size_t>(CurrentIndex())]);
}

TUpdateStatus TClientDataSet::UpdateStatusAt(int recNo) const {
  if (!Active()) return TUpdateStatus::usUnmodified;
  int index = recNo - 1;
  if (State() == TDataSetState::dsInsert) {
    // The pending insert sits at RecNo and pushes the records after it down by one.
    if (recNo == RecNo()) return TUpdateStatus::usInserted;
    // With a pending insert at RecNo 3, recNo 4 starts as index 3 and drops to 2, the place in the
    // view of the record that was third before the insert.
    if (recNo > RecNo()) --index;
  }
  if (index < 0 || index >= static_cast<int>(FView.size())) return TUpdateStatus::usUnmodified;
  return FLog->Status(FView[static_cast<size_t>(index)]);
}

// ---- editing --------------------------------------------------------------------------

int TClientDataSet::InternalPost(bool inserting, int recIndex, const std::vector<TVariant>& values,
                                 const std::vector<bool>& changed) {
  uint32_t row;
  if (inserting) {
    row = FStore->AppendRow();
    for (int i = 0; i < FieldCount(); ++i) FStore->Set(row, i, values[static_cast<size_t>(i)]);
    FLog->RecordInsert(row);
    if (FLogObserver) FLogObserver->RowChanged(*this, row);
    // With no index and no filter the row can stay where the user inserted it, so a full rebuild
    // is avoided. The position is clamped to the view, its end included.
    if (FIndexFields.empty() && !FFilterActive) {
      FView.insert(FView.begin() + std::clamp(recIndex, 0, static_cast<int>(FView.size())), row);
      return std::clamp(recIndex, 0, static_cast<int>(FView.size()) - 1);
    }
  } else {
    row = FView[static_cast<size_t>(recIndex)];
    bool any = false;
    for (int i = 0; i < FieldCount(); ++i) {
      // A field marked as changed but holding the same value does not count, so a post that alters
      // nothing leaves log and observer alone.
      if (changed[static_cast<size_t>(i)] && !SameValue(FStore->Get(row, i), values[static_cast<size_t>(i)])) any = true;
    }
    if (!any) return recIndex;
    // Must come before the Set calls: the log is handed the store while it still holds the values
    // from before this post.
    FLog->RecordModify(row, *FStore);
    for (int i = 0; i < FieldCount(); ++i) {
      if (changed[static_cast<size_t>(i)]) FStore->Set(row, i, values[static_cast<size_t>(i)]);
    }
    if (FLogObserver) FLogObserver->RowChanged(*this, row);
    if (FIndexFields.empty() && !FFilterActive) return recIndex;
  }
  // New values may move the row in the index order or take it out of the master's key, so the view
  // is derived again and the row looked up in it.
  RebuildView();
  const int at = IndexOfRow(row);
  // A row that no longer matches the filter is not found; the old position is then used, limited
  // to the last record, which gives -1 for an empty view.
  return at >= 0 ? at : std::min(recIndex, static_cast<int>(FView.size()) - 1);
}

void TClientDataSet::InternalDelete(int recIndex) {
  // Read before the erase, after which this position names the next record. The row itself stays
  // in the store, where the log still refers to it.
  const uint32_t row = FView[static_cast<size_t>(recIndex)];
  FLog->RecordDelete(row, *FStore);
  FView.erase(FView.begin() + recIndex);
  if (FLogObserver) FLogObserver->RowChanged(*this, row);
}

void TClientDataSet::DoOnNewRecord() {
  // A new detail record belongs to the master's current record.
  if (!FFilterActive) return;
  for (size_t k = 0; k < FIndexFields.size() && k < FFilter.size(); ++k) SetBufferValue(FIndexFields[k], FFilter[k]);
}

int TClientDataSet::ChangeCount() const { return Active() && FLog ? FLog->Count() : 0; }

void TClientDataSet::CancelUpdates() {
  CheckActive();
  Cancel();
  for (uint32_t row : FLog->Changes()) FLog->Undo(row, *FStore);
  RebuildView();
  SetCurrent(CurrentIndex(), false);
  NotifyDataSetChanged();
  NotifyLogChanged();
}

void TClientDataSet::InternalRefresh() {
  // Refreshing replaces the store and the log, so changes not yet applied would be lost.
  if (ChangeCount() > 0) throw EDatabaseError("Must apply updates before refreshing data");
  if (!FFromProvider) return;
  // The packet is fetched and its columns mapped before CreateStorage, so a failure in either
  // leaves the present rows in place.
  std::unique_ptr<TDataPacket> packet = Server().AS_GetRecords(FProviderName, FPacketSize, grMetaData, FParams, 0);
  if (!packet) DatabaseError("Missing data provider or data packet");
  const std::vector<int> map = MapColumns(packet->Columns());
  CreateStorage();
  const int got = LoadPacket(*packet, map);
  FFetched = got;
  // A short packet marks the end: with a packet size of 50, 49 rows mean everything has arrived,
  // while 50 leave the question open. A size of 0 or less counts as complete.
  FAllFetched = FPacketSize <= 0 || got < FPacketSize;
  if (FMasterLink) {
    FMasterKeyValid = false;
    MasterChanged(true);
  }
  RebuildView();
}

// ---- master-detail --------------------------------------------------------------------

void TClientDataSet::DoAfterOpen() {
  if (FMasterLink) MasterChanged(true);
}

// Reads the master's current key, and unless it is unchanged turns it into the filter, rebuilds
// the view and goes to the first record. The force argument skips the comparison, for a store that
// has just been filled.
void TClientDataSet::MasterChanged(bool force) {
  if (!Active() || !FMasterLink || !FStore) return;
  TDataSet* master = FMasterLink->DataSet();
  const std::vector<std::string> masterFields = SplitNames(FMasterFields);
  const bool hasCurrent = master && master->Active() && !master->IsEmpty();
  // A master record still being inserted shows no details, whatever its key fields hold so far.
  const bool inserting = hasCurrent && master->State() == TDataSetState::dsInsert;
  std::vector<TVariant> key;
  if (hasCurrent) {
    for (const std::string& name : masterFields) key.push_back(master->FieldByName(name)->Value());
  }
  if (!force && FMasterKeyValid && key.size() == FMasterKey.size() &&
      std::equal(key.begin(), key.end(), FMasterKey.begin(), SameValue) && inserting == FShowNone) {
    return;
  }
  CheckBrowseMode();
  FMasterKey = key;
  FMasterKeyValid = true;
  // Without index fields there is nothing to match the key against, so a master with a settled
  // current record then leaves all rows showing.
  if (!hasCurrent || inserting || FIndexFields.empty()) {
    FShowNone = !hasCurrent || inserting;
    FFilterActive = false;
  } else {
    FShowNone = false;
    FFilterActive = true;
    FFilter = key;
  }
  RebuildView();
  // Details are fetched on demand, only when the store holds no row for this key. A master without
  // details is therefore asked about again on each visit.
  if (FView.empty() && hasCurrent && !inserting && FFilterActive && !HoldsFilteredRows()) FetchDetail(key);
  SetCurrent(0, false);
  NotifyDataSetChanged();
}

// Rows of the master's key that are held, deleted ones too: a key whose rows are all
// deleted but not yet applied was fetched, and fetching it again would bring them back.
bool TClientDataSet::HoldsFilteredRows() const {
  const uint32_t rows = FStore->RowCount();
  for (uint32_t r = 0; r < rows; ++r) {
    const bool held = FLog->Visible(r) || FLog->Status(r) == TUpdateStatus::usDeleted;
    if (held && RowMatchesFilter(r)) return true;
  }
  return false;
}

void TClientDataSet::FetchDetail(const std::vector<TVariant>& key) {
  if (!FRemoteServer || FProviderName.empty()) return;
  TParams params;
  for (size_t k = 0; k < FIndexFields.size() && k < key.size(); ++k) {
    const TField* f = Fields()[FIndexFields[k]];
    // Parameters carry the names of this dataset's index fields, not the master's field names, so
    // the provider must know them by those.
    params.CreateParam(f->DataType(), f->FieldName(), ptInput)->SetValue(key[k]);
  }
  std::unique_ptr<TDataPacket> packet = FRemoteServer->AS_GetRecords(FProviderName, -1, 0, params, 0);
  if (!packet) return;
  LoadPacket(*packet, MapColumns(packet->Columns()));
  RebuildView();
}

}  // namespace ds

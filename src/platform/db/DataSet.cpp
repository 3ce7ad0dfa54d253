/*
 * Implements a dataset's cursor, edit buffer and notifications over Internal hooks that supply the
 * stored rows. Edit, Insert and Append fill FBuffer and FChanged; field writes go there until Post
 * hands both to InternalPost or Cancel discards them. Navigation first calls CheckBrowseMode,
 * which settles a pending edit. FCurrent is a zero-based stored row, or -1 without one, while a
 * row being inserted exists only in the buffer at FInsertIndex. Changes reach the data sources
 * through Notify methods, which are held back while controls are disabled.
 */
#include "platform/db/DataSet.h"

#include <algorithm>

#include "platform/db/DataSource.h"
#include "platform/sys/StrUtils.h"

namespace ds {

TDataSet::TDataSet() : FFields(*this) {}

TDataSet::~TDataSet() {
  // Iterates over a copy, so a source that unregisters itself in response does not disturb the
  // loop.
  const std::vector<TDataSource*> sources = FSources;
  for (TDataSource* s : sources) s->DataSetDestroyed();
}

void TDataSet::DatabaseError(const std::string& message) const {
  if (FName.empty()) throw EDatabaseError(message);
  throw EDatabaseError(FName + ": " + message);
}

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError("Cannot perform this operation on a closed dataset");
}

void TDataSet::CheckInactive() const {
  if (Active()) DatabaseError("Cannot perform this operation on an open dataset");
}

TField* TDataSet::FieldByName(std::string_view name) const {
  TField* f = FFields.FindField(name);
  if (!f) throw EDatabaseError(FormatS("Field '%s' not found", {name}));
  return f;
}

// ---- links --------------------------------------------------------------

void TDataSet::AddSource(TDataSource* source) {
  if (std::find(FSources.begin(), FSources.end(), source) == FSources.end()) FSources.push_back(source);
}
void TDataSet::RemoveSource(TDataSource* source) { std::erase(FSources, source); }

// Walks a copy because a callback may add or remove sources. The second lookup skips a source
// removed by an earlier callback; one added meanwhile is not called in this round.
template <typename F>
void TDataSet::ForEachSource(F&& f) {
  const std::vector<TDataSource*> sources = FSources;
  for (TDataSource* s : sources) {
    if (std::find(FSources.begin(), FSources.end(), s) != FSources.end()) f(*s);
  }
}

// While controls are disabled, this and the Notify methods below only record that something
// happened. Which kind, field or distance is lost, and EnableControls sends one general
// notification instead.
void TDataSet::NotifyActiveChanged() {
  if (FDisableCount > 0) {
    FPendingChange = true;
    return;
  }
  ForEachSource([](TDataSource& s) { s.NotifyActiveChanged(); });
}
void TDataSet::NotifyDataSetChanged() {
  if (FDisableCount > 0) {
    FPendingChange = true;
    return;
  }
  ForEachSource([](TDataSource& s) { s.NotifyDataSetChanged(); });
}
void TDataSet::NotifyLayoutChanged() {
  if (FDisableCount > 0) {
    FPendingChange = true;
    return;
  }
  ForEachSource([](TDataSource& s) { s.NotifyLayoutChanged(); });
}
void TDataSet::NotifyRecordChanged(TField* field) {
  if (FDisableCount > 0) {
    FPendingChange = true;
    return;
  }
  ForEachSource([field](TDataSource& s) { s.NotifyRecordChanged(field); });
}
void TDataSet::NotifyScrolled(int distance) {
  if (FDisableCount > 0) {
    FPendingChange = true;
    return;
  }
  ForEachSource([distance](TDataSource& s) { s.NotifyScrolled(distance); });
}

// Ignores the disable count, so a focus request gets through even while controls are disabled.
void TDataSet::FocusControl(TField& field) {
  ForEachSource([&field](TDataSource& s) { s.NotifyFocusControl(&field); });
}

void TDataSet::DisableControls() {
  // Calls nest; only the outermost one records the open state that EnableControls compares with.
  if (FDisableCount++ == 0) {
    FPendingChange = false;
    FActiveAtDisable = Active();
  }
}

void TDataSet::EnableControls() {
  // A surplus call is ignored, which keeps the count from going negative.
  if (FDisableCount == 0) return;
  if (--FDisableCount > 0 || !FPendingChange) return;
  FPendingChange = false;
  // Compares end states only: a dataset closed and reopened in between reports DataSetChanged, not
  // ActiveChanged.
  if (FActiveAtDisable != Active()) {
    NotifyActiveChanged();
  } else {
    NotifyDataSetChanged();
  }
}

// Open and Close assign FState directly instead, so they send ActiveChanged without an
// EditingChanged.
void TDataSet::SetState(TDataSetState state) {
  if (state == FState) return;
  FState = state;
  if (FDisableCount > 0) {
    FPendingChange = true;
    return;
  }
  ForEachSource([](TDataSource& s) { s.NotifyEditingChanged(); });
}

// ---- open / close ---------------------------------------------------------

void TDataSet::SetActive(bool active) { active ? Open() : Close(); }

void TDataSet::Open() {
  if (Active()) return;
  InternalOpen();
  // Set only after InternalOpen returns, so a failed open leaves the state as it was. The cursor
  // is placed before followers are told, because they may read the current row at once.
  FState = TDataSetState::dsBrowse;
  FModified = false;
  FCurrent = InternalRecordCount() > 0 ? 0 : -1;
  FBof = true;
  FEof = FCurrent < 0;
  NotifyActiveChanged();
  DoAfterScroll();
  DoAfterOpen();
  if (AfterOpen) AfterOpen(*this);
}

// Discards a pending edit without posting it. The state is reset before InternalClose, and
// followers are notified even if that throws, so they do not go on showing an open dataset.
void TDataSet::Close() {
  if (!Active()) return;
  FBuffer.clear();
  FChanged.clear();
  FModified = false;
  FInsertIndex = -1;
  FState = TDataSetState::dsInactive;
  FCurrent = -1;
  FBof = FEof = true;
  try {
    InternalClose();
  } catch (...) {
    NotifyActiveChanged();
    throw;
  }
  NotifyActiveChanged();
}

// ---- navigation -----------------------------------------------------------

bool TDataSet::IsEmpty() const { return RecordCount() == 0; }

int TDataSet::RecordCount() const {
  if (!Active()) return 0;
  // The row being inserted counts too: 5 stored rows show as 6 during an insert.
  return InternalRecordCount() + (FState == TDataSetState::dsInsert ? 1 : 0);
}

// One-based, and 0 when there is no current row, since FCurrent is then -1.
int TDataSet::RecNo() const {
  if (!Active()) return 0;
  if (FState == TDataSetState::dsInsert) return FInsertIndex + 1;
  return FCurrent + 1;
}

// Clamps the index to the stored rows, or -1 if there are none. With notify false the sources hear
// nothing, but AfterScroll still fires when the position changed.
void TDataSet::SetCurrent(int recIndex, bool notify) {
  const int count = InternalRecordCount();
  recIndex = count == 0 ? -1 : std::clamp(recIndex, 0, count - 1);
  const int distance = recIndex - FCurrent;
  FCurrent = recIndex;
  if (notify && distance != 0) NotifyScrolled(distance);
  if (distance != 0) DoAfterScroll();
}

void TDataSet::DoAfterScroll() {
  if (AfterScroll) AfterScroll(*this);
}

void TDataSet::First() {
  CheckBrowseMode();
  SetCurrent(0);
  FBof = true;
  FEof = InternalRecordCount() == 0;
}

void TDataSet::Last() {
  CheckBrowseMode();
  // Fetches until nothing is left; otherwise the last row would only be the last one fetched so
  // far.
  while (InternalFetchMore()) {
  }
  SetCurrent(InternalRecordCount() - 1);
  FEof = true;
  FBof = InternalRecordCount() == 0;
}

void TDataSet::Next() { MoveBy(1); }
void TDataSet::Prior() { MoveBy(-1); }

// Returns the distance really moved. From row index 7 of 10 with nothing more to fetch, MoveBy(5)
// aims at 12, sets FEof, stops at 9 and returns 2. On an empty dataset it sets both FBof and FEof
// and returns 0.
int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  if (distance == 0) return 0;
  int target = FCurrent + distance;
  InternalNearEnd(target);
  while (target >= InternalRecordCount() && InternalFetchMore()) {
  }
  const int count = InternalRecordCount();
  const int old = FCurrent;
  FBof = FEof = false;
  if (target >= count) {
    FEof = true;
    target = count - 1;
  }
  if (target < 0) {
    FBof = true;
    target = count == 0 ? -1 : 0;
    if (count == 0) FEof = true;
  }
  SetCurrent(target);
  return FCurrent - old;
}

void TDataSet::SetRecNo(int recNo) {
  // Runs before the distance is computed, because posting or cancelling can change FCurrent. From
  // index 1, SetRecNo(4) moves by 4 - 1 - 1 = 2 to index 3.
  CheckBrowseMode();
  MoveBy(recNo - 1 - FCurrent);
}

TVariant TDataSet::RecordValue(int recNo, int fieldIndex) const {
  if (!Active() || fieldIndex < 0 || fieldIndex >= FieldCount()) return {};
  int index = recNo - 1;
  // The inserted row shifts the stored rows after it. With FInsertIndex 2, record 3 comes from the
  // buffer and record 4 (index 3) from stored row 2.
  if (FState == TDataSetState::dsInsert) {
    if (index == FInsertIndex) return FBuffer[static_cast<size_t>(fieldIndex)];
    if (index > FInsertIndex) --index;
  } else if (FState == TDataSetState::dsEdit && index == FCurrent) {
    return FBuffer[static_cast<size_t>(fieldIndex)];
  }
  if (index < 0 || index >= InternalRecordCount()) return {};
  const_cast<TDataSet*>(this)->InternalNearEnd(index);
  return InternalGetValue(index, fieldIndex);
}

// ---- editing ---------------------------------------------------------------

void TDataSet::StartEditBuffer(bool fromCurrent) {
  // Both vectors get one entry per field, so a field's Index addresses either. An insert starts
  // with nulls, an edit with the current row's values.
  FBuffer.assign(static_cast<size_t>(FieldCount()), TVariant::Null());
  FChanged.assign(static_cast<size_t>(FieldCount()), false);
  if (fromCurrent && FCurrent >= 0) {
    for (int i = 0; i < FieldCount(); ++i) FBuffer[static_cast<size_t>(i)] = InternalGetValue(FCurrent, i);
  }
  FModified = false;
}

void TDataSet::Edit() {
  CheckActive();
  if (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert) return;
  // Editing an empty dataset starts a new record instead.
  if (InternalRecordCount() == 0) {
    Append();
    return;
  }
  CheckCanModify();
  StartEditBuffer(true);
  SetState(TDataSetState::dsEdit);
}

void TDataSet::Insert() {
  CheckBrowseMode();
  CheckCanModify();
  // The new row goes in front of the current one, or at 0 in an empty dataset.
  FInsertIndex = std::max(FCurrent, 0);
  StartEditBuffer(false);
  SetState(TDataSetState::dsInsert);
  DoOnNewRecord();
  if (OnNewRecord) OnNewRecord(*this);
  // Values set by the new-record handlers are defaults, not user changes. Clearing the flags
  // afterwards lets CheckBrowseMode cancel a new row nobody touched.
  FModified = false;
  std::fill(FChanged.begin(), FChanged.end(), false);
  NotifyDataSetChanged();
}

void TDataSet::Append() {
  CheckBrowseMode();
  CheckCanModify();
  // All rows must be fetched first, so that the insert index lies behind the real last row.
  while (InternalFetchMore()) {
  }
  FInsertIndex = InternalRecordCount();
  StartEditBuffer(false);
  SetState(TDataSetState::dsInsert);
  DoOnNewRecord();
  if (OnNewRecord) OnNewRecord(*this);
  FModified = false;
  std::fill(FChanged.begin(), FChanged.end(), false);
  NotifyDataSetChanged();
}

// Stops at the first missing field: focus moves and the event fires before the throw. Read-only
// fields are skipped, as SetFieldValue would refuse a value for them.
void TDataSet::CheckRequiredFields() {
  for (TField* f : FFields) {
    if (f->Required() && !f->ReadOnly() && FBuffer[static_cast<size_t>(f->Index())].IsEmptyOrNull()) {
      f->FocusControl();
      if (OnRequiredFieldMissing) OnRequiredFieldMissing(*this, *f);
      throw EDatabaseError(FormatS("Field '%s' must have a value", {f->DisplayLabel()}));
    }
  }
}

void TDataSet::Post() {
  CheckActive();
  if (FState != TDataSetState::dsEdit && FState != TDataSetState::dsInsert) {
    DatabaseError("Dataset not in edit or insert mode");
  }
  // Controls write their pending text first, so the required-field check and InternalPost see it.
  ForEachSource([](TDataSource& s) { s.NotifyUpdateData(); });
  CheckRequiredFields();
  const bool inserting = FState == TDataSetState::dsInsert;
  // Returns the row's index after posting, which becomes the current one. If it throws, the buffer
  // and state are still intact and the edit can go on.
  const int index = InternalPost(inserting, inserting ? FInsertIndex : FCurrent, FBuffer, FChanged);
  FBuffer.clear();
  FChanged.clear();
  FModified = false;
  FInsertIndex = -1;
  FCurrent = index;
  SetState(TDataSetState::dsBrowse);
  NotifyDataSetChanged();
  DoAfterScroll();
}

void TDataSet::Cancel() {
  if (FState != TDataSetState::dsEdit && FState != TDataSetState::dsInsert) return;
  const bool inserting = FState == TDataSetState::dsInsert;
  FBuffer.clear();
  FChanged.clear();
  FModified = false;
  if (inserting) {
    const int count = InternalRecordCount();
    // Cancelling an append to 5 rows gives min(5, 4) = 4, the last row.
    FCurrent = count == 0 ? -1 : std::min(FInsertIndex, count - 1);
    FInsertIndex = -1;
  }
  SetState(TDataSetState::dsBrowse);
  NotifyDataSetChanged();
}

void TDataSet::Delete() {
  CheckActive();
  // The new row was never stored, so dropping the buffer is enough.
  if (FState == TDataSetState::dsInsert) {
    Cancel();
    return;
  }
  if (InternalRecordCount() == 0) DatabaseError("Cannot perform this operation on an empty dataset");
  CheckCanModify();
  if (FState == TDataSetState::dsEdit) {
    FBuffer.clear();
    FChanged.clear();
    FModified = false;
    SetState(TDataSetState::dsBrowse);
  }
  InternalDelete(FCurrent);
  const int count = InternalRecordCount();
  // Stays at the same index, now the following row; after deleting index 4 of 5 rows it becomes 3.
  FCurrent = count == 0 ? -1 : std::min(FCurrent, count - 1);
  FEof = count == 0;
  NotifyDataSetChanged();
  DoAfterScroll();
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  InternalRefresh();
  const int count = InternalRecordCount();
  // The position is kept by index, limited to the new row count, not by record identity.
  FCurrent = count == 0 ? -1 : std::clamp(FCurrent, 0, count - 1);
  NotifyDataSetChanged();
  DoAfterScroll();
}

void TDataSet::InternalRefresh() {}

// Settles a pending edit before the cursor moves or a new record starts. Controls write first,
// since that may set FModified; then a changed record is posted and an unchanged one cancelled. An
// exception from Post reaches the caller, so the move does not happen.
void TDataSet::CheckBrowseMode() {
  CheckActive();
  if (FState != TDataSetState::dsEdit && FState != TDataSetState::dsInsert) return;
  ForEachSource([](TDataSource& s) { s.NotifyUpdateData(); });
  if (FModified) {
    Post();
  } else {
    Cancel();
  }
}

// ---- field values ------------------------------------------------------------

TVariant TDataSet::GetFieldValue(const TField& field) const {
  // A closed dataset or unbound field gives an empty variant, an open one without a current row
  // gives Null. During an edit the buffer wins over the stored row.
  if (!Active() || field.Index() < 0) return {};
  if (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert) {
    return FBuffer[static_cast<size_t>(field.Index())];
  }
  if (FCurrent < 0) return TVariant::Null();
  return InternalGetValue(FCurrent, field.Index());
}

void TDataSet::SetFieldValue(TField& field, const TVariant& value) {
  CheckActive();
  if (FState != TDataSetState::dsEdit && FState != TDataSetState::dsInsert) {
    DatabaseError("Dataset not in edit or insert mode");
  }
  if (field.ReadOnly()) throw EDatabaseError(FormatS("Field '%s' cannot be modified", {field.DisplayLabel()}));
  const size_t i = static_cast<size_t>(field.Index());
  // Coerce runs before the flags are set, so a value it rejects with an exception does not mark
  // the record as modified.
  FBuffer[i] = field.Coerce(value);
  FChanged[i] = true;
  FModified = true;
  NotifyRecordChanged(&field);
}

TVariant TDataSet::GetFieldOldValue(const TField& field) const {
  // A row being inserted has no stored predecessor, so its old values are Null.
  if (!Active() || FState == TDataSetState::dsInsert || FCurrent < 0) return TVariant::Null();
  return InternalGetOldValue(FCurrent, field.Index());
}

TVariant TDataSet::InternalGetOldValue(int recIndex, int fieldIndex) const {
  // Enough as a default, because an edit stays in FBuffer and leaves the stored row alone until
  // Post.
  return InternalGetValue(recIndex, fieldIndex);
}

TVariant TDataSet::GetFieldNewValue(const TField& field) const {
  if (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert) {
    const size_t i = static_cast<size_t>(field.Index());
    // An empty variant means the field was not changed, whereas Null can mean it was changed to
    // null.
    return FChanged[i] ? FBuffer[i] : TVariant();
  }
  return {};
}

// Writes the buffer without touching FChanged or FModified, checking ReadOnly or notifying.
// Outside an edit the buffer is empty, so the call does nothing.
void TDataSet::SetBufferValue(int fieldIndex, const TVariant& value) {
  if (fieldIndex >= 0 && static_cast<size_t>(fieldIndex) < FBuffer.size()) {
    FBuffer[static_cast<size_t>(fieldIndex)] = FFields[fieldIndex]->Coerce(value);
  }
}

void TDataSet::SetFieldNewValue(TField& field, const TVariant& value) { SetFieldValue(field, value); }

TVariant TDataSet::GetFieldCurValue(const TField&) const { return {}; }

}  // namespace ds

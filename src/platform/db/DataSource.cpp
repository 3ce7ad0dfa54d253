/*
 * Passes a dataset's notifications on to the links registered with a source, then, for data and
 * state changes, to the source's own callback. The dataset calls the Notify methods, and each
 * walks the links through ForEachLink. Layout, update and focus notifications stop at the links.
 * Links and dataset are borrowed pointers, so both sides have to be unhooked when one of them goes
 * away.
 */
#include "platform/db/DataSource.h"

#include <algorithm>

#include "platform/db/DataSet.h"

namespace ds {

TDataSource::~TDataSource() {
  if (FDataSet) FDataSet->RemoveSource(this);
  // The links outlive the source, so their back pointers are cleared here; no ActiveChanged is
  // sent.
  for (TDataLink* link : FLinks) link->FDataSource = nullptr;
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSet == FDataSet) return;
  // The old dataset forgets this source before the new one learns of it, and links are told last,
  // so they already see the new dataset when ActiveChanged runs.
  if (FDataSet) FDataSet->RemoveSource(this);
  FDataSet = dataSet;
  if (FDataSet) FDataSet->AddSource(this);
  NotifyActiveChanged();
}

TDataSetState TDataSource::State() const { return FDataSet ? FDataSet->State() : TDataSetState::dsInactive; }

void TDataSource::AddLink(TDataLink* link) {
  // Adding a link twice keeps one entry, so it gets each notification once.
  if (std::find(FLinks.begin(), FLinks.end(), link) == FLinks.end()) FLinks.push_back(link);
}

void TDataSource::RemoveLink(TDataLink* link) { std::erase(FLinks, link); }

// Links may unlink themselves while being notified: walk a copy, skip removed ones.
template <typename F>
void TDataSource::ForEachLink(F&& f) {
  const std::vector<TDataLink*> links = FLinks;
  for (TDataLink* link : links) {
    // With links A, B and C, if A removes C during its call, C is no longer found and its pointer
    // is not touched. A link added during the walk is not in the copy and misses this round.
    if (std::find(FLinks.begin(), FLinks.end(), link) != FLinks.end()) f(*link);
  }
}

void TDataSource::NotifyActiveChanged() {
  ForEachLink([](TDataLink& l) { l.ActiveChanged(); });
  if (OnDataChange) OnDataChange(*this, nullptr);
}
void TDataSource::NotifyDataSetChanged() {
  ForEachLink([](TDataLink& l) { l.DataSetChanged(); });
  if (OnDataChange) OnDataChange(*this, nullptr);
}
void TDataSource::NotifyScrolled(int distance) {
  ForEachLink([distance](TDataLink& l) { l.DataSetScrolled(distance); });
  if (OnDataChange) OnDataChange(*this, nullptr);
}
void TDataSource::NotifyRecordChanged(TField* field) {
  ForEachLink([field](TDataLink& l) { l.RecordChanged(field); });
  if (OnDataChange) OnDataChange(*this, field);
}
void TDataSource::NotifyEditingChanged() {
  ForEachLink([](TDataLink& l) { l.EditingChanged(); });
  if (OnStateChange) OnStateChange(*this);
}
void TDataSource::NotifyLayoutChanged() {
  ForEachLink([](TDataLink& l) { l.LayoutChanged(); });
}
void TDataSource::NotifyUpdateData() {
  ForEachLink([](TDataLink& l) { l.UpdateData(); });
}
void TDataSource::NotifyFocusControl(TField* field) {
  ForEachLink([field](TDataLink& l) { l.FocusControl(field); });
}
void TDataSource::DataSetDestroyed() {
  // Cleared directly, not through SetDataSet, which would call back into the dataset. State()
  // already answers dsInactive when the links are notified.
  FDataSet = nullptr;
  NotifyActiveChanged();
}

}  // namespace ds

#include "platform/db/ClientDataSet.h"

#include <algorithm>

#include "platform/db/ApplyId.h"
#include "platform/db/ChangeLog.h"
#include "platform/db/ChangeLogDelta.h"
#include "platform/db/ReconcileDataSet.h"
#include "platform/db/RecordStore.h"
#include "platform/db/ValueCompare.h"

// Applying the change log and reconciling the changes the provider refused.
namespace ds {

// ---- apply and reconcile ---------------------------------------------------------------

std::vector<TColumnMeta> TClientDataSet::DeltaFields() const {
  std::vector<TColumnMeta> fields;
  fields.reserve(static_cast<size_t>(FieldCount()));
  for (const TField* f : Fields()) {
    fields.push_back({f->FieldName(), f->DataType(), f->Size(), f->Required(), f->ProviderFlags()});
  }
  return fields;
}

TChangeLogDelta TClientDataSet::ChangeLogDelta() const {
  return TChangeLogDelta(DeltaFields(), *FStore, *FLog, FLog->Changes());
}

int TClientDataSet::ApplyUpdates(int maxErrors) {
  CheckActive();
  CheckBrowseMode();
  // An apply whose reply was lost is settled first: when it was committed, that is this
  // call's answer; when not, the changes go now.
  if (const std::optional<int> refused = Settle(true)) return *refused;
  if (ChangeCount() == 0) return 0;
  IAppServer& server = Server();
  const TChangeLogDelta delta = ChangeLogDelta();
  FPendingApplyId = NewApplyId();
  if (FLogObserver) FLogObserver->ApplySending(*this);
  TApplyResult result;
  try {
    result = server.ApplyDeltaWithId(FProviderName, delta, maxErrors, FPendingApplyId);
  } catch (const EApplyOutcomeUnknown&) {
    // The log stays as it is; what was sent is kept to settle it once the server says.
    FPendingSent.reserve(delta.ChangeCount());
    for (size_t i = 0; i < delta.ChangeCount(); ++i) FPendingSent.emplace_back(delta.Row(i), delta.Change(i));
    throw;
  } catch (...) {
    ClearPendingApply();
    throw;
  }
  ClearPendingApply();
  return SettleAnswer(result, delta);
}

int TClientDataSet::SettleAnswer(const TApplyResult& result, const TChangeLogDelta& delta) {
  const size_t count = delta.ChangeCount();
  // Only a delta with refusals needs a slot per change (a large one would touch fresh pages).
  std::vector<const TUpdateError*> errorOf(result.Errors.empty() ? 0 : count, nullptr);
  for (const TUpdateError& e : result.Errors) {
    if (e.Index >= 0 && static_cast<size_t>(e.Index) < count) errorOf[static_cast<size_t>(e.Index)] = &e;
  }
  // The refused changes are copied out before the log moves on: reconciling reads them as sent.
  std::vector<TRefusal> refused;
  refused.reserve(result.Errors.size());
  for (size_t i = 0; i < errorOf.size(); ++i) {
    if (errorOf[i]) refused.push_back({delta.Change(i), errorOf[i], delta.Row(i)});
  }
  if (!result.RolledBack) {
    // The delta holds every change of the log: when none was refused, the log is emptied whole.
    if (refused.empty() && count == static_cast<size_t>(FLog->Count())) {
      FLog->AcceptAll();
    } else {
      for (size_t i = 0; i < count; ++i) {
        if (errorOf.empty() || !errorOf[i]) FLog->Accept(delta.Row(i));
      }
    }
  }
  ReconcileEach(refused);
  return result.ErrorCount;
}

void TClientDataSet::ReconcileEach(const std::vector<TRefusal>& refused) {
  const uint32_t current = CurrentIndex() >= 0 ? FView[static_cast<size_t>(CurrentIndex())] : UINT32_MAX;
  try {
    for (const TRefusal& r : refused) {
      if (Reconcile(r.Change, *r.Error, r.Row) == TReconcileAction::raAbort) break;
    }
  } catch (...) {
    RestoreAfterChange(current);
    NotifyLogChanged();
    throw;
  }
  RestoreAfterChange(current);
  NotifyLogChanged();
}

void TClientDataSet::RestoreAfterChange(uint32_t keepRow) {
  RebuildView();
  const int at = keepRow == UINT32_MAX ? -1 : IndexOfRow(keepRow);
  SetCurrent(at >= 0 ? at : std::max(0, std::min(CurrentIndex(), InternalRecordCount() - 1)), false);
  NotifyDataSetChanged();
}

TReconcileAction TClientDataSet::Reconcile(const TDeltaChange& change, const TUpdateError& error, uint32_t row) {
  TReconcileAction action = TReconcileAction::raSkip;
  std::vector<TVariant> corrected = change.New;
  if (OnReconcileError) {
    TReconcileDataSet view(*this);
    std::vector<TVariant> cur = error.HasCurrent ? error.Current : std::vector<TVariant>();
    cur.resize(static_cast<size_t>(FieldCount()));
    // Only what the server changed since the fetch is a conflict; the rest shows as not there.
    for (size_t i = 0; i < cur.size() && i < change.Old.size(); ++i) {
      if (SameValue(cur[i], change.Old[i])) cur[i] = TVariant();
    }
    view.SetChange(change.Old, change.New, cur);
    EReconcileError e(error.Message, error.Context);
    OnReconcileError(view, e, change.UpdateKind, action);
    corrected = view.NewValues();
  }
  ApplyAction(action, change, error, corrected, row);
  return action;
}

void TClientDataSet::ApplyAction(TReconcileAction action, const TDeltaChange& change, const TUpdateError& error,
                                 const std::vector<TVariant>& corrected, uint32_t row) {
  const int n = FieldCount();
  const auto cur = [&](int i) { return error.Current[static_cast<size_t>(i)]; };
  switch (action) {
    case TReconcileAction::raSkip:
    case TReconcileAction::raAbort:
      return;
    case TReconcileAction::raCancel:
      FLog->Undo(row, *FStore);
      return;
    case TReconcileAction::raCorrect:
      // "Apply my corrected value": the corrections become the change's new values and, as
      // for Merge, the change rests on the server's row from now on, so the next apply
      // stores them unless the row changes again.
      if (change.UpdateKind != TUpdateKind::ukDelete) {
        for (int i = 0; i < n; ++i) {
          const TVariant& v = corrected[static_cast<size_t>(i)];
          if (!v.IsEmpty()) FStore->Set(row, i, Fields()[i]->Coerce(v));
        }
      }
      RebaseOnServerRow(change, error, corrected, row);
      return;
    case TReconcileAction::raMerge:
      RebaseOnServerRow(change, error, change.New, row);
      return;
    case TReconcileAction::raRefresh:
      FLog->Undo(row, *FStore);
      if (change.UpdateKind == TUpdateKind::ukInsert) return;  // the undone insert has left already
      if (!error.HasCurrent) {
        FLog->Drop(row);  // the row is gone on the server
        return;
      }
      for (int i = 0; i < n; ++i) FStore->Set(row, i, cur(i));
      return;
  }
}

void TClientDataSet::RebaseOnServerRow(const TDeltaChange& change, const TUpdateError& error,
                                       const std::vector<TVariant>& changed, uint32_t row) {
  // The server's values become the originals, and fields not changed here take them.
  if (!error.HasCurrent || change.UpdateKind == TUpdateKind::ukInsert) return;
  FLog->SetOriginals(row, error.Current, *FStore);
  if (change.UpdateKind != TUpdateKind::ukModify) return;
  for (int i = 0; i < FieldCount(); ++i) {
    if (changed[static_cast<size_t>(i)].IsEmpty()) FStore->Set(row, i, error.Current[static_cast<size_t>(i)]);
  }
}

}  // namespace ds

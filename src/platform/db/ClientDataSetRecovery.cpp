#include <algorithm>
#include <chrono>

#include "platform/db/ApplyId.h"
#include "platform/db/ChangeLog.h"
#include "platform/db/ChangeLogDelta.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/RecordStore.h"
#include "platform/db/ValueCompare.h"
#include "platform/dbx/DBXWaitScope.h"
#include "platform/sys/StrUtils.h"

// Settling an apply whose reply was lost: the server is asked what became of it, and the
// change log is settled by that answer, never by a guess.
namespace ds {
namespace {

// How long in all a client waits for an apply still under way on some server; each ask
// waits a few seconds on the server.
constexpr std::chrono::seconds kSettleWait{120};

bool SameValues(const std::vector<TVariant>& a, const std::vector<TVariant>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!SameValue(a[i], b[i])) return false;
  return true;
}

// The values the server holds after a change was applied.
std::vector<TVariant> ValuesAfter(const TDeltaChange& change) {
  std::vector<TVariant> after = change.UpdateKind == TUpdateKind::ukInsert ? change.New : change.Old;
  if (change.UpdateKind == TUpdateKind::ukModify) {
    for (size_t i = 0; i < after.size() && i < change.New.size(); ++i)
      if (!change.New[i].IsEmpty()) after[i] = change.New[i];
  }
  return after;
}

}  // namespace

void TClientDataSet::ClearPendingApply() {
  FPendingApplyId.clear();
  FPendingSent.clear();
  FPendingSent.shrink_to_fit();
}

void TClientDataSet::RestorePendingApplyId(const std::string& id) {
  if (!id.empty() && !IsApplyId(id)) throw EInvalidOperation("An apply id is 32 lowercase hexadecimal digits");
  if (!id.empty()) CheckActive();
  ClearPendingApply();
  FPendingApplyId = id;
}

bool TClientDataSet::SettlePendingApply() {
  if (FPendingApplyId.empty() || FSettling || !Active()) return false;
  Settle(false);
  return true;
}

std::optional<int> TClientDataSet::Settle(bool forApply) {
  if (FPendingApplyId.empty() || FSettling || !Active()) return std::nullopt;
  // A change log restored with its id is as it was sent.
  if (FPendingSent.empty()) {
    const TChangeLogDelta delta = ChangeLogDelta();
    for (size_t i = 0; i < delta.ChangeCount(); ++i) FPendingSent.emplace_back(delta.Row(i), delta.Change(i));
  }
  const std::vector<TColumnMeta> fields = DeltaFields();
  struct TGuard {
    bool& Flag;
    ~TGuard() { Flag = false; }
  } guard{FSettling = true};
  IAppServer& server = Server();
  const auto deadline = std::chrono::steady_clock::now() + kSettleWait;
  TApplyOutcome outcome;
  {
    // One wait for the user, however many times the server is asked.
    const TDBXWaitScope waiting;
    for (;;) {
      outcome = server.ApplyOutcome(FPendingApplyId, fields, FPendingSent.size());
      if (outcome.State != TApplyOutcome::TState::Running) break;
      if (std::chrono::steady_clock::now() >= deadline)
        throw EDatabaseError(FormatS("%s: the server is still applying the changes sent before the link broke; "
                                     "try again in a moment",
                                     {Name()}));
    }
  }
  TApplySettlement settlement;
  int refused = 0;
  switch (outcome.State) {
    case TApplyOutcome::TState::Done:
      settlement.Kind = TApplySettlement::TKind::Applied;
      refused = settlement.Refused = SettleRecovered(outcome.Result);
      break;
    case TApplyOutcome::TState::Failed:
      ClearPendingApply();
      NotifyLogChanged();  // the id leaves the journal
      // An apply raises what its reply would have raised.
      if (forApply || !OnApplySettled) throw EDatabaseError(outcome.ErrorMessage);
      settlement.Kind = TApplySettlement::TKind::Failed;
      settlement.Message = outcome.ErrorMessage;
      break;
    case TApplyOutcome::TState::NotApplied:
    case TApplyOutcome::TState::Running:
      ClearPendingApply();
      NotifyLogChanged();
      // An apply sends the changes now; its own outcome is what the user learns.
      if (forApply) return std::nullopt;
      settlement.Kind = TApplySettlement::TKind::NotApplied;
      break;
  }
  if (OnApplySettled) OnApplySettled(*this, settlement);
  return refused;
}

int TClientDataSet::SettleRecovered(const TApplyResult& result) {
  const size_t count = FPendingSent.size();
  std::vector<const TUpdateError*> errorOf(count, nullptr);
  for (const TUpdateError& e : result.Errors)
    if (e.Index >= 0 && static_cast<size_t>(e.Index) < count) errorOf[static_cast<size_t>(e.Index)] = &e;
  const std::vector<TColumnMeta> fields = DeltaFields();
  if (!result.RolledBack) {
    for (size_t i = 0; i < count; ++i)
      if (!errorOf[i]) AcceptSent(i, fields);
  }
  // The sent changes are this call's now: the pending state ends before any dialog opens.
  std::vector<std::pair<uint32_t, TDeltaChange>> sent = std::move(FPendingSent);
  ClearPendingApply();
  std::vector<TRefusal> refused;
  for (size_t i = 0; i < count; ++i)
    if (errorOf[i]) refused.push_back({std::move(sent[i].second), errorOf[i], sent[i].first});
  ReconcileEach(refused);
  return result.ErrorCount;
}

void TClientDataSet::AcceptSent(size_t index, const std::vector<TColumnMeta>& fields) {
  const auto& [row, sent] = FPendingSent[index];
  const TUpdateStatus now = FLog->Status(row);
  if (now != TUpdateStatus::usUnmodified) {
    const TDeltaChange current = TChangeLogDelta(fields, *FStore, *FLog, {row}).Change(0);
    if (current.UpdateKind == sent.UpdateKind && SameValues(current.Old, sent.Old) &&
        SameValues(current.New, sent.New)) {
      FLog->Accept(row);
      return;
    }
  }
  // The row changed again after it was sent: the newer change stays, resting on the values
  // the server now holds.
  if (sent.UpdateKind == TUpdateKind::ukDelete) {
    if (now == TUpdateStatus::usDeleted) {
      FLog->Accept(row);
    } else if (FLog->Visible(row)) {
      FLog->Drop(row);  // gone on the server
    }
    return;
  }
  const std::vector<TVariant> after = ValuesAfter(sent);
  if (now == TUpdateStatus::usModified || now == TUpdateStatus::usDeleted) {
    FLog->SetOriginals(row, after, *FStore);
    return;
  }
  if (!FLog->Visible(row)) return;  // an insert deleted again: the server keeps the row
  const int columns = std::min<int>(FStore->ColumnCount(), static_cast<int>(after.size()));
  std::vector<TVariant> mine(static_cast<size_t>(columns));
  for (int i = 0; i < columns; ++i) mine[static_cast<size_t>(i)] = FStore->Get(row, i);
  for (int i = 0; i < columns; ++i) FStore->Set(row, i, after[static_cast<size_t>(i)]);
  FLog->Accept(row);
  FLog->RecordModify(row, *FStore);
  for (int i = 0; i < columns; ++i) FStore->Set(row, i, mine[static_cast<size_t>(i)]);
}

}  // namespace ds

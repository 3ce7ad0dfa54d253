/*
 * Swaps a counting reconcile handler onto the dataset for the length of one ApplyUpdates call,
 * then passes each refusal on to the handler that was there before. Count and first reason carry
 * over from one Apply call to the next.
 */
#include "pages/RefusedChanges.h"

#include <utility>

#include "platform/db/ClientDataSet.h"

namespace ds {

void TRefusedChanges::Apply(TClientDataSet& dataSet) {
  // The dataset's own handler is put back on every way out.
  struct TRestore {
    TClientDataSet& DataSet;
    decltype(TClientDataSet::OnReconcileError) Handler;
    ~TRestore() { DataSet.OnReconcileError = std::move(Handler); }
  } restore{dataSet, dataSet.OnReconcileError};
  dataSet.OnReconcileError = [this, &restore](TDataSet& data, EReconcileError& e, TUpdateKind kind,
                                              TReconcileAction& action) {
    // Only the refusal that finds the count at 0 stores its text.
    if (FCount++ == 0) FFirstReason = e.what();
    if (restore.Handler) restore.Handler(data, e, kind, action);
  };
  dataSet.ApplyUpdates(-1);
}

std::string TRefusedChanges::Message() const {
  if (FCount == 1) return "The server refused 1 change: " + FFirstReason;
  return "The server refused " + std::to_string(FCount) + " changes. The first reason: " + FFirstReason;
}

}  // namespace ds

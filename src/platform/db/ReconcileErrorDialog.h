#pragma once
#include "platform/db/DataSet.h"
#include "platform/db/FieldType.h"
#include "platform/db/ReconcileError.h"

namespace ds {

/// Asks the user what to do with one refused change. The dataset's current record is the
/// change: each field's NewValue (empty when unchanged), OldValue and CurValue (the server's
/// value where it differs from OldValue; empty when the server reported none or it is the
/// same). For raCorrect the dialog writes corrections with SetNewValue.
class IReconcileErrorDialog {
 public:
  virtual ~IReconcileErrorDialog() = default;
  /// Shows the dialog modally; returns the chosen action (raAbort when cancelled).
  virtual TReconcileAction Execute(TDataSet& dataSet, const EReconcileError& e, TUpdateKind kind) = 0;
};

}  // namespace ds

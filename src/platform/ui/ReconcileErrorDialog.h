#pragma once
#include "platform/db/ReconcileErrorDialog.h"

namespace ds {

/// The datasets' reconcile-dialog seam, answered by the dialog service (on screen: the
/// reconcile-error form).
class TReconcileErrorDialog : public IReconcileErrorDialog {
 public:
  /// Asks the dialog service; returns its action.
  TReconcileAction Execute(TDataSet& dataSet, const EReconcileError& e, TUpdateKind kind) override;
};

}  // namespace ds

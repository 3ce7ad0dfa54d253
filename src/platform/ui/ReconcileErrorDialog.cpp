/*
 * Looks up the dialog service anew on each call and passes the question on, keeping no state.
 */
#include "platform/ui/ReconcileErrorDialog.h"

#include "platform/ui/DialogService.h"

namespace ds {

TReconcileAction TReconcileErrorDialog::Execute(TDataSet& dataSet, const EReconcileError& e,
                                                TUpdateKind kind) {
  return DialogService().ReconcileError(dataSet, e, kind);
}

}  // namespace ds

#pragma once
#include "platform/ui/DialogService.h"

namespace ds {

/// The dialog service on screen: QMessageBox, QInputDialog and the dialogs' own exec().
class TQtDialogService : public IDialogService {
 public:
  // As IDialogService; each shows a modal box on screen.
  void ShowMessage(const std::string& text) override;
  void MessageDlgError(const std::string& text) override;
  std::string InputBox(const std::string& caption, const std::string& prompt,
                       const std::string& defaultText) override;
  void ShowException(const std::string& title, const std::string& text) override;
  bool ConfirmDelete(const std::string& text) override;
  TUnappliedChoice AskUnappliedChanges(const std::string& text) override;
  TKeptChoice AskKeptChanges(const std::string& text) override;
  int ShowModal(QDialog& dialog) override;
  TReconcileAction ReconcileError(TDataSet& dataSet, const EReconcileError& error,
                                  TUpdateKind kind) override;
};

}  // namespace ds

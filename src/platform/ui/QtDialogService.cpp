#include "platform/ui/QtDialogService.h"

#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QMessageBox>

#include "platform/db/ReconcileError.h"
#include "platform/ui/Application.h"
#include "platform/ui/ReconcileErrorForm.h"

namespace ds {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// A box with one button, centred on the screen when there is no active window.
void ShowBox(QMessageBox::Icon icon, const std::string& caption, const std::string& text) {
  QMessageBox box(icon, Q(caption), Q(text), QMessageBox::Ok, QApplication::activeWindow());
  box.exec();
}

}  // namespace

void TQtDialogService::ShowMessage(const std::string& text) {
  ShowBox(QMessageBox::NoIcon, ApplicationTitle(), text);
}

void TQtDialogService::MessageDlgError(const std::string& text) {
  ShowBox(QMessageBox::Critical, "Error", text);
}

std::string TQtDialogService::InputBox(const std::string& caption, const std::string& prompt,
                                       const std::string& defaultText) {
  bool ok = false;
  const QString answer = QInputDialog::getText(QApplication::activeWindow(), Q(caption),
                                               Q(prompt), QLineEdit::Normal, Q(defaultText), &ok);
  return ok ? answer.toStdString() : defaultText;
}

void TQtDialogService::ShowException(const std::string& title, const std::string& text) {
  ShowBox(QMessageBox::Critical, title, text);
}

bool TQtDialogService::ConfirmDelete(const std::string& text) {
  QMessageBox box(QMessageBox::Question, "Confirm", Q(text), QMessageBox::Yes | QMessageBox::No,
                  QApplication::activeWindow());
  box.setDefaultButton(QMessageBox::Yes);
  return box.exec() == QMessageBox::Yes;
}

int TQtDialogService::ShowModal(QDialog& dialog) {
  const int result = dialog.exec();
  return result == QDialog::Rejected ? mrCancel : result;
}

TReconcileAction TQtDialogService::ReconcileError(TDataSet& dataSet, const EReconcileError& error,
                                                 TUpdateKind kind) {
  TReconcileErrorForm form(dataSet, kind, error, QApplication::activeWindow());
  ShowModal(form);
  return form.Action();
}

}  // namespace ds

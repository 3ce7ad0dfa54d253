/*
 * Puts each notice or question to the user in a modal box and turns the way it was closed into a
 * plain return value. Notices go through ShowBox, while questions build their own box because each
 * needs its own buttons and its own answer for Escape. The methods store nothing between calls, so
 * what the caller learns is in the returned value.
 */
#include "platform/ui/QtDialogService.h"

#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "platform/db/ReconcileError.h"
#include "platform/ui/Application.h"
#include "platform/ui/ReconcileErrorForm.h"

namespace ds {
namespace {

// Reads the bytes as UTF-8, and toStdString() in InputBox writes UTF-8 back.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// Texts come from users and servers ("a<b>c"): a box shows them as they are, never as markup.
void MakePlain(QMessageBox& box) { box.setTextFormat(Qt::PlainText); }

// A box with one button, centred on the screen when there is no active window.
void ShowBox(QMessageBox::Icon icon, const std::string& caption, const std::string& text) {
  QMessageBox box(icon, Q(caption), Q(text), QMessageBox::Ok, QApplication::activeWindow());
  MakePlain(box);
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
  QInputDialog dialog(QApplication::activeWindow());
  dialog.setWindowTitle(Q(caption));
  dialog.setLabelText(Q(prompt));
  dialog.setTextValue(Q(defaultText));
  // The labels are reached as children, after setLabelText(), because a label must exist before it
  // can be found.
  for (QLabel* label : dialog.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
  // Cancel looks the same to the caller as OK on an untouched text: with default "A1" both return
  // "A1".
  if (dialog.exec() != QDialog::Accepted) return defaultText;
  return dialog.textValue().toStdString();
}

void TQtDialogService::ShowException(const std::string& title, const std::string& text) {
  ShowBox(QMessageBox::Critical, title, text);
}

bool TQtDialogService::ConfirmDelete(const std::string& text) {
  QMessageBox box(QMessageBox::Question, "Confirm", Q(text), QMessageBox::Yes | QMessageBox::No,
                  QApplication::activeWindow());
  MakePlain(box);
  box.setDefaultButton(QMessageBox::Yes);
  // Escape counts as No, the one button with a no role.
  return box.exec() == QMessageBox::Yes;
}

TUnappliedChoice TQtDialogService::AskUnappliedChanges(const std::string& text) {
  QMessageBox box(QMessageBox::Question, Q(ApplicationTitle()), Q(text), QMessageBox::NoButton,
                  QApplication::activeWindow());
  MakePlain(box);
  QPushButton* apply = box.addButton("Apply", QMessageBox::AcceptRole);
  QPushButton* discard = box.addButton("Discard", QMessageBox::DestructiveRole);
  QPushButton* stay = box.addButton("Stay", QMessageBox::RejectRole);
  box.setDefaultButton(apply);
  // Escape or closing the window counts as Stay, which is also the final return below.
  box.setEscapeButton(stay);
  box.exec();
  // With custom buttons the answer is read by comparing pointers; the box owns the buttons, so
  // this must happen while it exists.
  if (box.clickedButton() == apply) return TUnappliedChoice::Apply;
  if (box.clickedButton() == discard) return TUnappliedChoice::Discard;
  return TUnappliedChoice::Stay;
}

TKeptChoice TQtDialogService::AskKeptChanges(const std::string& text) {
  QMessageBox box(QMessageBox::Question, Q(ApplicationTitle()), Q(text), QMessageBox::NoButton,
                  QApplication::activeWindow());
  MakePlain(box);
  QPushButton* apply = box.addButton("Apply", QMessageBox::AcceptRole);
  QPushButton* keep = box.addButton("Keep for later", QMessageBox::RejectRole);
  QPushButton* discard = box.addButton("Discard", QMessageBox::DestructiveRole);
  box.setDefaultButton(apply);
  // Closing the box without choosing keeps the changes; discarding them takes a click on Discard.
  box.setEscapeButton(keep);
  box.exec();
  if (box.clickedButton() == apply) return TKeptChoice::Apply;
  if (box.clickedButton() == discard) return TKeptChoice::Discard;
  return TKeptChoice::Keep;
}

int TQtDialogService::ShowModal(QDialog& dialog) {
  const int result = dialog.exec();
  // A rejected dialog gives 0, which becomes mrCancel; other codes pass unchanged, so accept()
  // comes back as 1.
  return result == QDialog::Rejected ? mrCancel : result;
}

TReconcileAction TQtDialogService::ReconcileError(TDataSet& dataSet, const EReconcileError& error,
                                                 TUpdateKind kind) {
  TReconcileErrorForm form(dataSet, kind, error, QApplication::activeWindow());
  // The result is ignored because the form holds the chosen action itself.
  ShowModal(form);
  return form.Action();
}

}  // namespace ds

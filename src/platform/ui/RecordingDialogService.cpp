/*
 * Stands in for the user: each dialog call is logged, and each question is answered from a queue
 * filled beforehand. A question takes the front answer of its own queue, so answers must be queued
 * in the order the questions will come; an empty queue throws. Notices are only logged. Modal
 * dialogs are really shown and driven by a queued function through RunModal, which insists that
 * the function closes them.
 */
#include "platform/ui/RecordingDialogService.h"

#include <QDialog>

#include "platform/db/DataSet.h"
#include "platform/db/ReconcileError.h"
#include "platform/sys/Exceptions.h"
#include "platform/ui/Application.h"
#include "platform/ui/ReconcileErrorForm.h"

namespace ds {
namespace {

const char* KindName(TDialogKind kind) {
  switch (kind) {
    case TDialogKind::Message: return "ShowMessage";
    case TDialogKind::Error: return "MessageDlgError";
    case TDialogKind::Input: return "InputBox";
    case TDialogKind::Exception: return "ShowException";
    case TDialogKind::ConfirmDelete: return "ConfirmDelete";
    case TDialogKind::Modal: return "ShowModal";
    case TDialogKind::Reconcile: return "ReconcileError";
    case TDialogKind::Unapplied: return "AskUnappliedChanges";
    case TDialogKind::Kept: return "AskKeptChanges";
  }
  // Reached only by a value without a case above; with no default, compilers can warn when a new
  // kind lacks a name.
  return "?";
}

}  // namespace

// An empty optional plays Cancel, so InputBox returns its default text; an empty string is a real
// answer and is returned as it is.
void TRecordingDialogService::QueueInput(std::optional<std::string> answer) {
  FInputs.push_back(std::move(answer));
}

void TRecordingDialogService::QueueConfirm(bool answer) { FConfirms.push_back(answer); }

void TRecordingDialogService::QueueUnapplied(TUnappliedChoice answer) { FUnapplied.push_back(answer); }

void TRecordingDialogService::QueueKept(TKeptChoice answer) { FKept.push_back(answer); }

void TRecordingDialogService::QueueModal(TModalAnswer answer) {
  FModals.push_back(std::move(answer));
}

void TRecordingDialogService::QueueModalResult(int result) {
  FModals.push_back([result](QDialog& dialog) {
    // done() both hides the dialog and sets its result, the two things RunModal looks at
    // afterwards.
    dialog.done(result);
  });
}

void TRecordingDialogService::QueueReconcile(TReconcileAction action) {
  // No form is built here, so the action is not checked against those the form would offer.
  FReconciles.push_back([action](TDataSet&, const EReconcileError&, TUpdateKind) { return action; });
}

void TRecordingDialogService::QueueReconcileForm(std::function<void(TReconcileErrorForm&)> answer) {
  FReconciles.push_back([this, answer = std::move(answer)](
                            TDataSet& dataSet, const EReconcileError& error, TUpdateKind kind) {
    // Built when the question comes, since the data set and error are not known at queueing time.
    TReconcileErrorForm form(dataSet, kind, error);
    // Goes to RunModal directly, not ShowModal, so no extra Modal call is logged and no modal
    // answer is used up.
    RunModal(form, [&answer, &form](QDialog&) { answer(form); });
    return form.Action();
  });
}

std::vector<TDialogCall> TRecordingDialogService::Calls(TDialogKind kind) const {
  std::vector<TDialogCall> calls;
  for (const TDialogCall& call : FCalls)
    if (call.Kind == kind) calls.push_back(call);
  return calls;
}

bool TRecordingDialogService::AllAnswersUsed() const {
  // False after a run means that some expected question was never asked.
  return FInputs.empty() && FConfirms.empty() && FUnapplied.empty() && FKept.empty() && FModals.empty() && FReconciles.empty();
}

void TRecordingDialogService::Record(TDialogKind kind, std::string caption, std::string text) {
  FCalls.push_back({kind, std::move(caption), std::move(text)});
}

// Needs a Record call first, as it reads the last logged call. It must throw: callers go on to
// front(), which is undefined on an empty queue.
void TRecordingDialogService::NoAnswer() const {
  const TDialogCall& call = FCalls.back();
  throw EInvalidOperation(std::string("No answer queued for ") + KindName(call.Kind) + " \"" +
                          call.Text + "\"");
}

void TRecordingDialogService::ShowMessage(const std::string& text) {
  Record(TDialogKind::Message, ApplicationTitle(), text);
}

void TRecordingDialogService::MessageDlgError(const std::string& text) {
  Record(TDialogKind::Error, "Error", text);
}

std::string TRecordingDialogService::InputBox(const std::string& caption,
                                              const std::string& prompt,
                                              const std::string& defaultText) {
  // Logged before the queue is checked, so an unanswered question still shows in Calls and
  // NoAnswer can name it.
  Record(TDialogKind::Input, caption, prompt);
  if (FInputs.empty()) NoAnswer();
  std::optional<std::string> answer = std::move(FInputs.front());
  FInputs.pop_front();
  return answer ? *answer : defaultText;
}

void TRecordingDialogService::ShowException(const std::string& title, const std::string& text) {
  Record(TDialogKind::Exception, title, text);
}

bool TRecordingDialogService::ConfirmDelete(const std::string& text) {
  Record(TDialogKind::ConfirmDelete, "Confirm", text);
  if (FConfirms.empty()) NoAnswer();
  const bool answer = FConfirms.front();
  FConfirms.pop_front();
  return answer;
}

TUnappliedChoice TRecordingDialogService::AskUnappliedChanges(const std::string& text) {
  Record(TDialogKind::Unapplied, ApplicationTitle(), text);
  if (FUnapplied.empty()) NoAnswer();
  const TUnappliedChoice answer = FUnapplied.front();
  FUnapplied.pop_front();
  return answer;
}

TKeptChoice TRecordingDialogService::AskKeptChanges(const std::string& text) {
  Record(TDialogKind::Kept, ApplicationTitle(), text);
  if (FKept.empty()) NoAnswer();
  const TKeptChoice answer = FKept.front();
  FKept.pop_front();
  return answer;
}

int TRecordingDialogService::ShowModal(QDialog& dialog) {
  // The object name is logged in place of a text, so a dialog can be told apart even when titles
  // are equal.
  Record(TDialogKind::Modal, dialog.windowTitle().toStdString(), dialog.objectName().toStdString());
  if (FModals.empty()) NoAnswer();
  TModalAnswer answer = std::move(FModals.front());
  // Removed before the answer runs: if the answer opens a second dialog, that one gets the next
  // answer in the queue, not this one again.
  FModals.pop_front();
  return RunModal(dialog, answer);
}

// Clearing the result first keeps a reused dialog from reporting the outcome of its previous run.
int TRecordingDialogService::RunModal(QDialog& dialog, const TModalAnswer& answer) {
  // Shown like the real thing, so show handlers run and focus can move, but no loop runs.
  dialog.setResult(0);
  dialog.show();
  try {
    answer(dialog);
  } catch (...) {
    // Without this a failing answer would leave the dialog on screen after the exception has
    // passed on.
    dialog.hide();
    throw;
  }
  // Still visible means the answer never closed it, where a real exec() would go on waiting;
  // throwing makes that show at once.
  if (dialog.isVisible()) {
    dialog.hide();
    throw EInvalidOperation("The answer left the dialog \"" + dialog.windowTitle().toStdString() +
                            "\" open");
  }
  // Same mapping as on screen: 0 becomes mrCancel, 1 stays 1.
  return dialog.result() == QDialog::Rejected ? mrCancel : dialog.result();
}

TReconcileAction TRecordingDialogService::ReconcileError(TDataSet& dataSet,
                                                         const EReconcileError& error,
                                                         TUpdateKind kind) {
  // For a data set named "Orders" the logged caption is "Update Error - Orders", whether or not
  // the answer builds a form.
  Record(TDialogKind::Reconcile, "Update Error - " + dataSet.Name(), error.Message());
  if (FReconciles.empty()) NoAnswer();
  auto answer = std::move(FReconciles.front());
  FReconciles.pop_front();
  return answer(dataSet, error, kind);
}

}  // namespace ds

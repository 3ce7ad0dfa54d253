#pragma once
// A dialog service for tests: answers come from queues the test fills beforehand, and every
// call is recorded. Nothing is shown on a screen and nothing waits.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/DialogService.h"

namespace ds {

class TReconcileErrorForm;

/// Which service call a recorded call was.
enum class TDialogKind { Message, Error, Input, Exception, ConfirmDelete, Modal, Reconcile, Unapplied, Kept };

/// One recorded call: its kind, the caption it would carry and its main text.
struct TDialogCall {
  TDialogKind Kind;
  std::string Caption;
  std::string Text;
  bool operator==(const TDialogCall&) const = default;
};

/// Records calls and answers them from queues; a call that needs an answer and finds its
/// queue empty is recorded and then raises EInvalidOperation.
class TRecordingDialogService : public IDialogService {
 public:
  /// The answer of a modal dialog: works the dialog's widgets (e.g. clicks OK); the dialog
  /// must be closed by the time it returns.
  using TModalAnswer = std::function<void(QDialog&)>;

  /// Queues the next InputBox answer; nullopt answers Cancel (the default text comes back).
  void QueueInput(std::optional<std::string> answer);
  /// Queues the next ConfirmDelete answer.
  void QueueConfirm(bool answer);
  /// Queues the next AskUnappliedChanges answer.
  void QueueUnapplied(TUnappliedChoice answer);
  /// Queues the next AskKeptChanges answer.
  void QueueKept(TKeptChoice answer);
  /// Queues the next ShowModal answer as a function working the shown dialog.
  void QueueModal(TModalAnswer answer);
  /// Queues the next ShowModal answer as a plain result.
  void QueueModalResult(int result);
  /// Queues the next ReconcileError answer as a plain action; no form is built.
  void QueueReconcile(TReconcileAction action);
  /// Queues the next ReconcileError answer as a function working the real reconcile form,
  /// which must be closed (OK or Cancel) by the time it returns; its action is the answer.
  void QueueReconcileForm(std::function<void(TReconcileErrorForm&)> answer);

  /// Every call so far, oldest first.
  const std::vector<TDialogCall>& Calls() const { return FCalls; }
  /// The calls of one kind, oldest first.
  std::vector<TDialogCall> Calls(TDialogKind kind) const;
  /// Forgets the recorded calls (not the queued answers).
  void ClearCalls() { FCalls.clear(); }
  /// True when every queued answer has been used.
  bool AllAnswersUsed() const;

  // As IDialogService: each call is recorded; those needing an answer take the next queued one.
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

 protected:
  /// Records a call.
  void Record(TDialogKind kind, std::string caption, std::string text);
  /// Raises the no-answer error for the last recorded call.
  [[noreturn]] void NoAnswer() const;
  /// Shows the dialog, lets answer work it and returns its modal result.
  static int RunModal(QDialog& dialog, const TModalAnswer& answer);

 private:
  std::vector<TDialogCall> FCalls;
  std::deque<std::optional<std::string>> FInputs;
  std::deque<bool> FConfirms;
  std::deque<TUnappliedChoice> FUnapplied;
  std::deque<TKeptChoice> FKept;
  std::deque<TModalAnswer> FModals;
  std::deque<std::function<TReconcileAction(TDataSet&, const EReconcileError&, TUpdateKind)>>
      FReconciles;
};

}  // namespace ds

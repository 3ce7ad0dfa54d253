#pragma once
// Every modal dialog and message box of the client goes through one service, so tests can
// answer them without a screen and without timers.
#include <string>

#include "platform/db/FieldType.h"

class QDialog;

namespace ds {

class TDataSet;
class EReconcileError;

/// The result a modal dialog closes with: none yet, OK or Cancel.
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2 };

/// The answer to closing with unapplied changes: apply them first, drop them, or stay open.
enum class TUnappliedChoice { Apply, Discard, Stay };

/// The answer to changes kept from an earlier session: apply them now, keep them in the logs
/// for later, or drop them.
enum class TKeptChoice { Apply, Keep, Discard };

/// The modal dialogs and message boxes the client shows. Every text is shown as plain text,
/// never as markup.
class IDialogService {
 public:
  virtual ~IDialogService() = default;
  /// A plain message box with one OK button, captioned with the application title.
  virtual void ShowMessage(const std::string& text) = 0;
  /// The standard error dialog: the text unchanged, an error icon, one OK button.
  virtual void MessageDlgError(const std::string& text) = 0;
  /// A modal box with an edit field starting at defaultText; the edited text on OK, the
  /// default text when cancelled.
  virtual std::string InputBox(const std::string& caption, const std::string& prompt,
                               const std::string& defaultText) = 0;
  /// The default error display: a box captioned title, error icon, one OK, text as given.
  virtual void ShowException(const std::string& title, const std::string& text) = 0;
  /// Asks whether to delete (Yes/No); true for Yes.
  virtual bool ConfirmDelete(const std::string& text) = 0;
  /// Asks what to do with unapplied changes on closing: Apply, Discard or Stay (also for
  /// Esc and the close box).
  virtual TUnappliedChoice AskUnappliedChanges(const std::string& text) = 0;
  /// Asks what to do with changes kept from an earlier session: Apply, Keep for later (also
  /// for Esc and the close box) or Discard.
  virtual TKeptChoice AskKeptChanges(const std::string& text) = 0;
  /// Shows the dialog modally and returns its modal result; a rejected dialog (Esc, close
  /// box, reject()) gives mrCancel.
  virtual int ShowModal(QDialog& dialog) = 0;
  /// The reconcile-error dialog for one refused change (dataSet's current record); the
  /// chosen action, raAbort when cancelled. For raCorrect the corrections are written first.
  virtual TReconcileAction ReconcileError(TDataSet& dataSet, const EReconcileError& error,
                                          TUpdateKind kind) = 0;
};

/// The service in use: the one set last, else the Qt one.
IDialogService& DialogService();
/// Replaces the service in use (not owned); nullptr goes back to the Qt one.
void SetDialogService(IDialogService* service);

/// Puts a service in place for the lifetime of this object, then restores the previous one.
class TScopedDialogService {
 public:
  explicit TScopedDialogService(IDialogService& service);
  ~TScopedDialogService();
  TScopedDialogService(const TScopedDialogService&) = delete;
  TScopedDialogService& operator=(const TScopedDialogService&) = delete;

 private:
  IDialogService* FPrevious;
};

}  // namespace ds

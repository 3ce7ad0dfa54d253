#pragma once
// The dialog that shows one change the server refused and lets the user choose what to do.
#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/FieldType.h"
#include "platform/db/Variant.h"

class QCheckBox;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace Ui {
class TReconcileErrorForm;
}

namespace ds {

class TDataSet;
class TField;
class EReconcileError;

/// The reconcile-error dialog for the current record of dataSet: the kind of change, the
/// server's message, a grid of field values and a choice of reconcile actions.
class TReconcileErrorForm : public QDialog {
  Q_OBJECT

 public:
  /// Builds the dialog for one refused change; dataSet must outlive the dialog.
  TReconcileErrorForm(TDataSet& dataSet, TUpdateKind kind, const EReconcileError& error,
                      QWidget* parent = nullptr);
  ~TReconcileErrorForm() override;

  /// The action the dialog returns: the chosen one after OK, raAbort otherwise.
  TReconcileAction Action() const { return FAction; }
  /// The action currently chosen in the action group.
  TReconcileAction ChosenAction() const;
  /// Chooses an action (as a click on its button does); false when it is not offered.
  bool ChooseAction(TReconcileAction action);
  /// True when the action is offered.
  bool Offers(TReconcileAction action) const;
  /// True when the grid has a "Conflicting Value" column.
  bool HasConflictColumn() const { return FConflictColumn >= 0; }
  /// True when the grid has a changed-value column.
  bool HasChangedColumn() const { return FChangedColumn >= 0; }

  /// The value grid.
  QTableWidget* Grid() const;
  /// "Show conflicting fields only".
  QCheckBox* ConflictsOnlyBox() const;
  /// "Show changed fields only".
  QCheckBox* ChangedOnlyBox() const;
  /// The OK button.
  QPushButton* OkButton() const;
  /// The Cancel button.
  QPushButton* CancelButton() const;

  /// The text of a value in the grid: "<Unchanged>" when not there.
  static QString ValueText(const TVariant& value);

 private:
  void BuildGrid();
  void BuildActions();
  void UpdateRowVisibility();
  void UpdateEditability();
  void OkClick();
  void WriteCorrections();
  QRadioButton* ActionButton(TReconcileAction action) const;

  std::unique_ptr<Ui::TReconcileErrorForm> FUi;
  TDataSet& FDataSet;
  TUpdateKind FKind;
  TReconcileAction FAction;
  std::vector<TField*> FFields;
  std::vector<QString> FInitialChanged;
  int FChangedColumn = -1;
  int FConflictColumn = -1;
  int FOriginalColumn = -1;
};

/// The word for a kind of change: "Modified", "Inserted", "Deleted".
std::string UpdateKindWord(TUpdateKind kind);

}  // namespace ds

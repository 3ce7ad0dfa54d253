/*
 * Fills a grid with one row per field and lets the user pick one reconcile action. The constructor
 * builds the columns, which depend on the kind of change and on whether the server sent
 * conflicting values, then the action buttons, and only then connects the signals. Row filters and
 * cell editing follow the check boxes and radio buttons. On OK, edited cells are written to the
 * fields first if the action is raCorrect; then the action is stored and the dialog closes.
 */
#include "platform/ui/ReconcileErrorForm.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include "platform/db/DataSet.h"
#include "platform/db/ReconcileError.h"
#include "platform/ui/Application.h"
#include "platform/ui/DialogService.h"
#include "ui_ReconcileErrorForm.h"

namespace ds {
namespace {

// Stands for a value that is absent. UpdateRowVisibility compares cell texts with it, so cells and
// filter must keep using the same constant.
const QString KUnchanged = QStringLiteral("<Unchanged>");
const QString KNull = QStringLiteral("<Null>");

// Tells for which types an emptied cell means an empty string; for the others WriteCorrections
// turns it into null.
bool IsTextType(TFieldType type) {
  return type == ftString || type == ftWideString || type == ftFixedChar ||
         type == ftFixedWideChar || type == ftMemo || type == ftWideMemo;
}

QTableWidgetItem* ReadOnlyItem(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

}  // namespace

std::string UpdateKindWord(TUpdateKind kind) {
  switch (kind) {
    case TUpdateKind::ukModify: return "Modified";
    case TUpdateKind::ukInsert: return "Inserted";
    case TUpdateKind::ukDelete: return "Deleted";
  }
  return {};
}

QString TReconcileErrorForm::ValueText(const TVariant& value) {
  // Empty and null differ here: empty means the record carries no such value, null is a value in
  // its own right.
  if (value.IsEmpty()) return KUnchanged;
  if (value.IsNull()) return KNull;
  return QString::fromStdString(value.AsString());
}

TReconcileErrorForm::TReconcileErrorForm(TDataSet& dataSet, TUpdateKind kind,
                                         const EReconcileError& error, QWidget* parent)
    : QDialog(parent),
      FUi(std::make_unique<Ui::TReconcileErrorForm>()),
      FDataSet(dataSet),
      FKind(kind),
      FAction(TReconcileAction::raAbort) {
  // The widgets behind FUi exist only after this call, so it precedes every use of them.
  FUi->setupUi(this);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setWindowTitle(QString::fromStdString("Update Error - " + dataSet.Name()));
  FUi->UpdateType->setText(QString::fromStdString(UpdateKindWord(kind)));
  std::string message = error.Message();
  if (!error.Context().empty()) message += "\n" + error.Context();
  FUi->ErrorMessage->setText(QString::fromStdString(message));
  BuildGrid();
  BuildActions();
  // Connected after BuildGrid and BuildActions, whose setChecked calls therefore trigger none of
  // these slots; the two direct calls at the end set the starting state.
  connect(FUi->ConflictsOnly, &QCheckBox::toggled, this, [this] { UpdateRowVisibility(); });
  connect(FUi->ChangedOnly, &QCheckBox::toggled, this, [this] { UpdateRowVisibility(); });
  connect(FUi->rbCorrect, &QRadioButton::toggled, this, [this] { UpdateEditability(); });
  // If a conversion throws, OkClick ends before done(), so the dialog stays open with its action
  // still raAbort.
  connect(FUi->OKBtn, &QPushButton::clicked, this, [this] { TApplication::Guard([this] { OkClick(); }); });
  connect(FUi->CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  UpdateRowVisibility();
  UpdateEditability();
}

TReconcileErrorForm::~TReconcileErrorForm() = default;

// Column 0 is the field name; the other indexes depend on the case and stay -1 when absent. Modify
// with conflicts gives changed 1, conflicting 2, original 3; delete with conflicts gives original
// 1, conflicting 2; insert without conflicts gives only changed 1.
void TReconcileErrorForm::BuildGrid() {
  // Row number, FFields index and field index are the same; later methods rely on this, so rows
  // must not be sorted or removed. Hiding them is harmless to it.
  for (int i = 0; i < FDataSet.Fields().Count(); ++i) FFields.push_back(FDataSet.Fields().Field(i));
  bool conflicts = false;
  // One field with a current value is enough to show the conflict column for all rows.
  for (TField* field : FFields) conflicts = conflicts || !field->CurValue().IsEmpty();

  QStringList titles{QStringLiteral("Field Name")};
  auto addColumn = [&titles](const QString& title) {
    titles << title;
    return static_cast<int>(titles.size()) - 1;
  };
  const QString changedTitle = QString::fromStdString(UpdateKindWord(FKind)) + " Value";
  if (FKind != TUpdateKind::ukDelete) FChangedColumn = addColumn(changedTitle);
  if (FKind == TUpdateKind::ukDelete) FOriginalColumn = addColumn(QStringLiteral("Original Value"));
  if (conflicts) FConflictColumn = addColumn(QStringLiteral("Conflicting Value"));
  if (FKind == TUpdateKind::ukModify) FOriginalColumn = addColumn(QStringLiteral("Original Value"));

  QTableWidget* grid = FUi->UpdateData;
  grid->setColumnCount(static_cast<int>(titles.size()));
  grid->setHorizontalHeaderLabels(titles);
  grid->setRowCount(static_cast<int>(FFields.size()));
  for (int row = 0; row < grid->rowCount(); ++row) {
    TField* field = FFields[static_cast<size_t>(row)];
    grid->setItem(row, 0, ReadOnlyItem(QString::fromStdString(field->DisplayLabel())));
    if (FChangedColumn >= 0) {
      const QString text = ValueText(field->NewValue());
      // Remembers the text as first shown, one entry per row, so that WriteCorrections can tell
      // which cells were edited.
      FInitialChanged.push_back(text);
      grid->setItem(row, FChangedColumn, ReadOnlyItem(text));
    }
    if (FConflictColumn >= 0) grid->setItem(row, FConflictColumn, ReadOnlyItem(ValueText(field->CurValue())));
    if (FOriginalColumn >= 0) grid->setItem(row, FOriginalColumn, ReadOnlyItem(ValueText(field->OldValue())));
  }
  grid->resizeColumnsToContents();

  // With conflicts present, the grid opens showing only the conflicting rows.
  FUi->ConflictsOnly->setEnabled(conflicts);
  FUi->ConflictsOnly->setChecked(conflicts);
  FUi->ChangedOnly->setEnabled(FChangedColumn >= 0);
  FUi->ChangedOnly->setChecked(false);
}

void TReconcileErrorForm::BuildActions() {
  // Refresh and merge are offered only when there are conflicting values to work with.
  FUi->rbRefresh->setVisible(HasConflictColumn());
  FUi->rbMerge->setVisible(HasConflictColumn());
  FUi->rbSkip->setChecked(true);
}

void TReconcileErrorForm::UpdateRowVisibility() {
  QTableWidget* grid = FUi->UpdateData;
  const bool conflictsOnly = FConflictColumn >= 0 && FUi->ConflictsOnly->isChecked();
  const bool changedOnly = FChangedColumn >= 0 && FUi->ChangedOnly->isChecked();
  for (int row = 0; row < grid->rowCount(); ++row) {
    // With both filters on, a row must pass both: one with a conflicting value but "<Unchanged>"
    // in the changed column is hidden.
    const bool hide =
        (conflictsOnly && grid->item(row, FConflictColumn)->text() == KUnchanged) ||
        (changedOnly && grid->item(row, FChangedColumn)->text() == KUnchanged);
    grid->setRowHidden(row, hide);
  }
}

// Runs whenever rbCorrect switches on or off. Text already typed stays in the cells after
// switching to another action, but OkClick then does not write it.
void TReconcileErrorForm::UpdateEditability() {
  if (FChangedColumn < 0) return;
  const bool correcting = FUi->rbCorrect->isChecked();
  QTableWidget* grid = FUi->UpdateData;
  for (int row = 0; row < grid->rowCount(); ++row) {
    QTableWidgetItem* item = grid->item(row, FChangedColumn);
    item->setFlags(correcting ? item->flags() | Qt::ItemIsEditable
                              : item->flags() & ~Qt::ItemIsEditable);
  }
}

QRadioButton* TReconcileErrorForm::ActionButton(TReconcileAction action) const {
  switch (action) {
    case TReconcileAction::raSkip: return FUi->rbSkip;
    case TReconcileAction::raCancel: return FUi->rbCancel;
    case TReconcileAction::raCorrect: return FUi->rbCorrect;
    case TReconcileAction::raRefresh: return FUi->rbRefresh;
    case TReconcileAction::raMerge: return FUi->rbMerge;
    case TReconcileAction::raAbort: return nullptr;
  }
  return nullptr;
}

// Asks isHidden() rather than isVisible(), which would be false for every button until the dialog
// itself is shown. raAbort has no button and so is not offered.
bool TReconcileErrorForm::Offers(TReconcileAction action) const {
  QRadioButton* button = ActionButton(action);
  return button && !button->isHidden();
}

bool TReconcileErrorForm::ChooseAction(TReconcileAction action) {
  if (!Offers(action)) return false;
  // A real click, so the toggled signal also updates which cells can be edited.
  ActionButton(action)->click();
  return true;
}

TReconcileAction TReconcileErrorForm::ChosenAction() const {
  for (TReconcileAction action : {TReconcileAction::raSkip, TReconcileAction::raCancel,
                                  TReconcileAction::raCorrect, TReconcileAction::raRefresh,
                                  TReconcileAction::raMerge})
    if (ActionButton(action)->isChecked()) return action;
  return TReconcileAction::raSkip;
}

void TReconcileErrorForm::OkClick() {
  const TReconcileAction action = ChosenAction();
  // Must come before FAction is set and the dialog closes, since a failing conversion has to leave
  // both as they were.
  if (action == TReconcileAction::raCorrect) WriteCorrections();
  FAction = action;
  done(mrOk);
}

void TReconcileErrorForm::WriteCorrections() {
  if (FChangedColumn < 0) return;
  // Every text is converted before any is written, so a bad one changes nothing.
  std::vector<std::pair<TField*, TVariant>> corrections;
  QTableWidget* grid = FUi->UpdateData;
  for (int row = 0; row < grid->rowCount(); ++row) {
    const QString text = grid->item(row, FChangedColumn)->text();
    // Skipping untouched cells keeps the markers "<Unchanged>" and "<Null>" from being written
    // back as if they were data.
    if (text == FInitialChanged[static_cast<size_t>(row)]) continue;
    TField* field = FFields[static_cast<size_t>(row)];
    // Clearing an integer cell that showed "5" gives null; clearing a string cell passes "" to
    // Coerce, so the field gets an empty text instead.
    corrections.emplace_back(field, text.isEmpty() && !IsTextType(field->DataType())
                                        ? TVariant::Null()
                                        : field->Coerce(TVariant(text.toStdString())));
  }
  for (auto& [field, value] : corrections) field->SetNewValue(value);
}

QTableWidget* TReconcileErrorForm::Grid() const { return FUi->UpdateData; }
QCheckBox* TReconcileErrorForm::ConflictsOnlyBox() const { return FUi->ConflictsOnly; }
QCheckBox* TReconcileErrorForm::ChangedOnlyBox() const { return FUi->ChangedOnly; }
QPushButton* TReconcileErrorForm::OkButton() const { return FUi->OKBtn; }
QPushButton* TReconcileErrorForm::CancelButton() const { return FUi->CancelBtn; }

}  // namespace ds

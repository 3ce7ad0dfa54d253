/*
 * Presents a dataset as a table whose rows count from 0 while the dataset's records count from 1.
 * Rebuild caches the column fields and the row count inside a model reset, and cell text is read
 * from the dataset on demand. Dataset notifications lead to such a reset or to a repaint of single
 * rows, and FollowCurrent tells the view where the current record is. Edits come in through
 * setData, which makes the row current before writing.
 */
#include "platform/ui/DBGridModel.h"

#include <QBrush>
#include <QColor>

#include "platform/db/ClientDataSet.h"
#include "platform/db/DataSet.h"
#include "platform/ui/Application.h"

namespace ds {
namespace {

bool IsNumeric(TFieldType type) {
  switch (type) {
    case ftSmallint: case ftInteger: case ftWord: case ftFloat: case ftCurrency: case ftBCD:
    case ftAutoInc: case ftLargeint: case ftFMTBcd:
      return true;
    default:
      return false;
  }
}

}  // namespace

TDBGridModel::TDBGridModel(QObject* parent) : QAbstractTableModel(parent) {}

TDBGridModel::~TDBGridModel() = default;

void TDBGridModel::SetColumns(std::vector<TDBGridColumn> columns) {
  beginResetModel();
  FColumns = std::move(columns);
  Rebuild();
  endResetModel();
  FollowCurrent();
}

void TDBGridModel::SetReadOnly(bool readOnly) {
  FReadOnly = readOnly;
  if (FRows > 0 && columnCount() > 0)
    emit dataChanged(index(0, 0), index(FRows - 1, columnCount() - 1), {});
}

// Call it only between beginResetModel and endResetModel, since it changes the row and column
// counts without telling the views.
void TDBGridModel::Rebuild() {
  FFields.clear();
  FRows = 0;
  TDataSet* dataSet = DataSet();
  const bool active = dataSet && dataSet->Active();
  if (FColumns.empty()) {
    if (active)
      for (int i = 0; i < dataSet->Fields().Count(); ++i)
        if (TField* field = dataSet->Fields().Field(i); field->Visible()) FFields.push_back(field);
  } else {
    // An unknown name or a closed dataset leaves a null entry, so that positions match FColumns:
    // for A, X, B with X unknown the fields are A, null, B, and section 2 still finds the third
    // definition.
    for (const TDBGridColumn& column : FColumns)
      FFields.push_back(active ? dataSet->FindField(column.FieldName) : nullptr);
  }
  if (active) FRows = dataSet->RecordCount();
  // Taken here because a row number from before the reset may now belong to another record;
  // FollowCurrent then has no old row to repaint.
  FLastCurrent = CurrentRow();
}

TField* TDBGridModel::ColumnField(int column) const {
  // A data source that goes away sends no notification; its fields are then not ours to read.
  if (!TDataLink::Active() || column < 0 || column >= static_cast<int>(FFields.size())) return nullptr;
  return FFields[static_cast<size_t>(column)];
}

int TDBGridModel::CurrentRow() const {
  TDataSet* dataSet = DataSet();
  if (!dataSet || !dataSet->Active() || dataSet->RecordCount() == 0) return -1;
  // RecNo counts from 1, so record 5 is row 4; setData adds the 1 back.
  return dataSet->RecNo() - 1;
}

bool TDBGridModel::RowChanged(int row) const {
  if (FRowChangedTest) return FRowChangedTest(row);
  TDataSet* dataSet = DataSet();
  if (!dataSet || !dataSet->Active()) return false;
  if (row == CurrentRow() &&
      (dataSet->State() == TDataSetState::dsEdit || dataSet->State() == TDataSetState::dsInsert))
    return true;
  // Asked per painted row only; the change log answers in constant time.
  auto* client = dynamic_cast<TClientDataSet*>(dataSet);
  return client && client->UpdateStatusAt(row + 1) != TUpdateStatus::usUnmodified;
}

// Returns the cached count, not the live one, so that it changes only within a reset, as views
// require.
int TDBGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : FRows; }

int TDBGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FFields.size());
}

QString TDBGridModel::CellText(int row, int column) const {
  TField* field = ColumnField(column);
  if (!field) return {};
  // The current record may sit in the edit buffer; the others are read where they are.
  if (row == CurrentRow()) return QString::fromStdString(field->DisplayText());
  return QString::fromStdString(DataSet()->RecordValue(row + 1, field->Index()).AsString());
}

QVariant TDBGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= FRows || index.column() >= columnCount()) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return CellText(index.row(), index.column());
    case Qt::BackgroundRole:
      if (RowChanged(index.row())) return QBrush(QColor(255, 250, 205));
      return {};
    case Qt::TextAlignmentRole: {
      TField* field = ColumnField(index.column());
      if (field && IsNumeric(field->DataType()))
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
      return {};
    }
    default:
      return {};
  }
}

QVariant TDBGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) {
    // Only the current row has a marker. For a row from 0 up, a match with CurrentRow means the
    // dataset is open, so DataSet() is not null below.
    if (section != CurrentRow()) return QString();
    switch (DataSet()->State()) {
      case TDataSetState::dsInsert: return QStringLiteral("*");
      case TDataSetState::dsEdit: return QStringLiteral("I");
      default: return QStringLiteral("\u25B6");
    }
  }
  if (section < 0 || section >= columnCount()) return {};
  // A defined title wins, then the field's display label; the field name stands in while there is
  // no field, for example when the dataset is closed.
  if (!FColumns.empty()) {
    const TDBGridColumn& column = FColumns[static_cast<size_t>(section)];
    if (!column.Title.empty()) return QString::fromStdString(column.Title);
    if (!ColumnField(section)) return QString::fromStdString(column.FieldName);
  }
  TField* field = ColumnField(section);
  return field ? QString::fromStdString(field->DisplayLabel()) : QString();
}

Qt::ItemFlags TDBGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  TField* field = ColumnField(index.column());
  if (!FReadOnly && field && !field->ReadOnly()) flags |= Qt::ItemIsEditable;
  return flags;
}

bool TDBGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // The editable flag is given only where ColumnField found a field, which needs an active link,
  // so neither pointer is tested below.
  if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
  TField* field = ColumnField(index.column());
  TDataSet* dataSet = DataSet();
  const std::string text = value.toString().toStdString();
  try {
    // The field reads and writes the current record, so the move must come before both the
    // comparison and the write.
    if (index.row() != CurrentRow()) dataSet->SetRecNo(index.row() + 1);
    // An editor closed without a change leaves the record alone.
    if (text == field->DisplayText()) return true;
    if (dataSet->State() == TDataSetState::dsBrowse) dataSet->Edit();
    field->SetAsString(text);
    return true;
  } catch (...) {
    TApplication::HandleException(std::current_exception());
    return false;
  }
}

void TDBGridModel::RefreshRow(int row) {
  if (row < 0 || row >= FRows) return;
  if (columnCount() > 0) emit dataChanged(index(row, 0), index(row, columnCount() - 1), {});
  emit headerDataChanged(Qt::Vertical, row, row);
}

void TDBGridModel::FollowCurrent() {
  const int current = CurrentRow();
  // Going from row 2 to row 5 repaints 2 to remove its marker and 5 to draw one. The signal goes
  // out even when the row is the same, because a view loses its current cell in a reset.
  if (FLastCurrent != current) RefreshRow(FLastCurrent);
  RefreshRow(current);
  FLastCurrent = current;
  emit CurrentRowChanged(current);
}

void TDBGridModel::ActiveChanged() {
  beginResetModel();
  Rebuild();
  endResetModel();
  FollowCurrent();
}

void TDBGridModel::DataSetChanged() { ActiveChanged(); }

void TDBGridModel::LayoutChanged() { ActiveChanged(); }

void TDBGridModel::DataSetScrolled(int) {
  TDataSet* dataSet = DataSet();
  // A changed record count needs a full reset; otherwise only the marker moves. EditingChanged
  // comes through here too, so a count that differs after an insert or a cancel is noticed as
  // well.
  if (dataSet && dataSet->Active() && dataSet->RecordCount() != FRows) return ActiveChanged();
  FollowCurrent();
}

void TDBGridModel::RecordChanged(TField*) { RefreshRow(CurrentRow()); }

void TDBGridModel::EditingChanged() { DataSetScrolled(0); }

}  // namespace ds

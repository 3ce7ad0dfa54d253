#pragma once
// The item model of a data grid: the rows of a data source's dataset, read on demand.
#include <QAbstractTableModel>
#include <functional>
#include <vector>

#include "platform/db/DataLink.h"
#include "platform/ui/DBGridColumn.h"

namespace ds {

class TField;

/// A table model over a dataset: one row per record, one column per grid column (the
/// defined columns, or every visible field in field order). Nothing is done per row at a
/// reset; data() reads each record when asked.
class TDBGridModel : public QAbstractTableModel, public TDataLink {
  Q_OBJECT

 public:
  /// A model over nothing until SetDataSource.
  explicit TDBGridModel(QObject* parent = nullptr);
  ~TDBGridModel() override;

  /// Defines the columns; an empty list shows every visible field.
  void SetColumns(std::vector<TDBGridColumn> columns);
  /// The defined columns (empty when all fields are shown).
  const std::vector<TDBGridColumn>& Columns() const { return FColumns; }
  /// Read-only models refuse edits.
  void SetReadOnly(bool readOnly);
  /// True when cells cannot be edited.
  bool ReadOnly() const { return FReadOnly; }
  /// The field shown in a column, or null.
  TField* ColumnField(int column) const;
  /// The row of the dataset's current record, or -1.
  int CurrentRow() const;
  /// Tells whether a record (row from 0) holds unapplied changes; by default the current
  /// record's edit state and each record's change-log status are asked.
  void SetRowChangedTest(std::function<bool(int row)> test) { FRowChangedTest = std::move(test); }
  /// True when the row is marked as holding unapplied changes.
  bool RowChanged(int row) const;

  /// The dataset's record count (0 when closed).
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  /// The grid columns.
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  /// A cell's text, read from its record when asked; background of changed rows.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  /// Display labels across; the current-record marker (edit "I", insert "*") down.
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  /// Editable unless the grid or the field is read-only.
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  /// Puts the dataset into edit state on that row and writes the field; false (after the
  /// error display) when the dataset refuses.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

 signals:
  /// The dataset's current record moved to row (-1: none).
  void CurrentRowChanged(int row);

 public:
  /// Opened or closed: rebuilds columns and rows.
  void ActiveChanged() override;
  /// Rows changed: resets the rows (no per-row work).
  void DataSetChanged() override;
  /// Cursor moved: follows the current row.
  void DataSetScrolled(int distance) override;
  /// Current record's values changed: repaints its row.
  void RecordChanged(TField* field) override;
  /// Browse, edit or insert: updates the row count and the marker.
  void EditingChanged() override;
  /// Fields changed: rebuilds.
  void LayoutChanged() override;

 private:
  void Rebuild();
  void RefreshRow(int row);
  void FollowCurrent();
  QString CellText(int row, int column) const;

  std::vector<TDBGridColumn> FColumns;
  std::vector<TField*> FFields;
  int FRows = 0;
  int FLastCurrent = -1;
  bool FReadOnly = false;
  std::function<bool(int row)> FRowChangedTest;
};

}  // namespace ds

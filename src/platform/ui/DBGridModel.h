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
  /// record's edit state and change-log status are asked.
  void SetRowChangedTest(std::function<bool(int row)> test) { FRowChangedTest = std::move(test); }
  /// True when the row is marked as holding unapplied changes.
  bool RowChanged(int row) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  /// Puts the dataset into edit state on that row and writes the field; false (after the
  /// error display) when the dataset refuses.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

 signals:
  /// The dataset's current record moved to row (-1: none).
  void CurrentRowChanged(int row);

 public:
  // Notifications of the linked dataset.
  void ActiveChanged() override;
  void DataSetChanged() override;
  void DataSetScrolled(int distance) override;
  void RecordChanged(TField* field) override;
  void EditingChanged() override;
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

#pragma once
#include <QTableView>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/DBGridColumn.h"

namespace ds {

class TDataSource;
class TDBGridDelegate;
class TDBGridModel;

/// A grid over a data source: its selected row is the dataset's current record and the
/// other way round; titles are the fields' display labels. A column whose width is not
/// defined fits its field's display width and its title. A click on a column title orders
/// a client dataset's records by it (again: descending; a third time: its own order), and
/// Ctrl+Shift+Up (Down) by the current cell's column upwards (downwards; the same keys again:
/// its own order); Ctrl+F finds text (F3 and Shift+F3 the next and previous match); Ctrl+C copies the
/// selected cells as tab-separated lines under a line of their titles.
class TDBGrid : public QTableView {
  Q_OBJECT
  Q_PROPERTY(bool readOnly READ ReadOnly WRITE SetReadOnly)

 public:
  /// An empty grid.
  explicit TDBGrid(QWidget* parent = nullptr);
  ~TDBGrid() override;

  /// The data source shown (borrowed; may be null).
  void SetDataSource(TDataSource* source);
  /// The data source shown, or null.
  TDataSource* DataSource() const;
  /// Defines the columns (field name and width); empty shows every field in field order.
  void SetColumns(std::vector<TDBGridColumn> columns);
  /// The defined columns.
  const std::vector<TDBGridColumn>& Columns() const;
  /// Read-only grids take no typing.
  void SetReadOnly(bool readOnly);
  /// True when cells cannot be edited.
  bool ReadOnly() const;
  /// The grid's model.
  TDBGridModel& Model() const { return *FModel; }
  /// Makes the next cell after the current one (before it when not forward), wrapping
  /// round, whose text holds text (case ignored) the current one; says so when none does.
  void FindText(const QString& text, bool forward = true);
  /// The selected cells (the current one when none is) as tab-separated text: a line of
  /// column titles, then a line per row.
  QString SelectionText() const;

 protected:
  /// Moves the dataset to the row the user selected.
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  /// Esc outside a cell editor cancels the dataset's pending edit or insert.
  void keyPressEvent(QKeyEvent* event) override;
  /// A new font (the grid's own or inherited) refits the row height to it.
  void changeEvent(QEvent* event) override;
  /// Fits the row height to the font when the grid is first polished.
  bool event(QEvent* event) override;

 private:
  void FitRowsToFont();
  /// A view order: a field's index (-1: the dataset's own order) and its direction.
  struct TOrder {
    int Field;
    bool Descending;
  };
  void TitleClick(int column);
  /// Orders a client dataset by what next makes of its order (field, direction) and the
  /// column's field.
  void OrderBy(int column, const std::function<TOrder(int, bool, int)>& next);
  void ShowViewOrder();
  void AskAndFind();
  void FollowDataSet(int row);
  void ApplyColumnWidths();
  int DefaultColumnWidth(int column) const;

  std::unique_ptr<TDBGridModel> FModel;
  std::unique_ptr<TDBGridDelegate> FDelegate;
  bool FSyncing = false;
  int FLastColumn = 0;  // kept across model resets, which forget the current cell
  QString FFindText;
};

}  // namespace ds

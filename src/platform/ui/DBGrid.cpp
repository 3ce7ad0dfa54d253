#include "platform/ui/DBGrid.h"

#include <QHeaderView>
#include <algorithm>
#include <QKeyEvent>
#include <QStyle>

#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/ui/Application.h"
#include "platform/ui/DBGridDelegate.h"
#include "platform/ui/DBGridModel.h"

namespace ds {

TDBGrid::TDBGrid(QWidget* parent)
    : QTableView(parent),
      FModel(std::make_unique<TDBGridModel>()),
      FDelegate(std::make_unique<TDBGridDelegate>(*FModel)) {
  setModel(FModel.get());
  setItemDelegate(FDelegate.get());
  setSelectionMode(SingleSelection);
  // Tab and Shift+Tab leave the grid for the next control; the arrows, Home/End and the page
  // keys move within it.
  setTabKeyNavigation(false);
  // Every row has the same height, so a million rows cost nothing to lay out. The height is
  // fitted at polish and on font changes, to the font the grid ends up with: measuring the
  // default one it starts with would also load a font nothing shows.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  connect(FModel.get(), &TDBGridModel::CurrentRowChanged, this, &TDBGrid::FollowDataSet);
  connect(FModel.get(), &QAbstractItemModel::modelReset, this, &TDBGrid::ApplyColumnWidths);
  SetReadOnly(false);
}

TDBGrid::~TDBGrid() {
  // The view lets go of the model and the delegate before they go.
  setItemDelegate(nullptr);
  setModel(nullptr);
}

void TDBGrid::FitRowsToFont() {
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  verticalHeader()->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("WW")));
}

void TDBGrid::changeEvent(QEvent* event) {
  QTableView::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    FitRowsToFont();
    ApplyColumnWidths();
  }
}

bool TDBGrid::event(QEvent* event) {
  if (event->type() == QEvent::Polish) {
    FitRowsToFont();
    ApplyColumnWidths();
  }
  return QTableView::event(event);
}

void TDBGrid::SetDataSource(TDataSource* source) { FModel->SetDataSource(source); FModel->ActiveChanged(); }

TDataSource* TDBGrid::DataSource() const { return FModel->DataSource(); }

void TDBGrid::SetColumns(std::vector<TDBGridColumn> columns) { FModel->SetColumns(std::move(columns)); }

const std::vector<TDBGridColumn>& TDBGrid::Columns() const { return FModel->Columns(); }

void TDBGrid::SetReadOnly(bool readOnly) {
  FModel->SetReadOnly(readOnly);
  setEditTriggers(readOnly ? NoEditTriggers : DoubleClicked | EditKeyPressed | AnyKeyPressed);
  setSelectionBehavior(readOnly ? SelectRows : SelectItems);
}

bool TDBGrid::ReadOnly() const { return FModel->ReadOnly(); }

int TDBGrid::DefaultColumnWidth(int column) const {
  // As wide as the field's display width in digits, or as its title if that is wider, so
  // the data and the heading of a column nobody sized can be read; a very long text field
  // stops at a width that still leaves room for its neighbours.
  constexpr int kWidestInDigits = 64;
  const int padding = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this) + 4;
  const TField* field = FModel->ColumnField(column);
  const int data = field ? std::min(field->DisplayWidth(), kWidestInDigits) * fontMetrics().horizontalAdvance(QLatin1Char('0')) : 0;
  const QString title = FModel->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
  // Measured in bold: the header shows the current cell's column title in bold.
  QFont titleFont = horizontalHeader()->font();
  titleFont.setBold(true);
  const int heading = QFontMetrics(titleFont).horizontalAdvance(title);
  return std::max(data, heading) + padding;
}

void TDBGrid::ApplyColumnWidths() {
  const std::vector<TDBGridColumn>& columns = FModel->Columns();
  for (int i = 0; i < FModel->columnCount(); ++i) {
    const size_t at = static_cast<size_t>(i);
    const int defined = at < columns.size() ? columns[at].Width : -1;
    setColumnWidth(i, defined > 0 ? defined : DefaultColumnWidth(i));
  }
}

void TDBGrid::FollowDataSet(int row) {
  if (FSyncing) return;
  FSyncing = true;
  if (row < 0 || FModel->columnCount() == 0) {
    selectionModel()->clear();
  } else {
    const int column = std::min(currentIndex().isValid() ? currentIndex().column() : FLastColumn,
                                FModel->columnCount() - 1);
    const QModelIndex index = FModel->index(row, column);
    if (index != currentIndex()) {
      QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::ClearAndSelect;
      if (selectionBehavior() == SelectRows) flags |= QItemSelectionModel::Rows;
      selectionModel()->setCurrentIndex(index, flags);
    }
    scrollTo(index);
  }
  FSyncing = false;
}

void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  if (current.isValid()) FLastColumn = current.column();
  if (FSyncing || !current.isValid() || current.row() == FModel->CurrentRow()) return;
  TDataSet* dataSet = FModel->DataSet();
  if (!dataSet) return;
  TApplication::Guard([&] { dataSet->SetRecNo(current.row() + 1); });
  // A refused move (e.g. a pending record that cannot be posted) puts the selection back.
  if (FModel->CurrentRow() != current.row()) FollowDataSet(FModel->CurrentRow());
}

void TDBGrid::keyPressEvent(QKeyEvent* event) {
  TDataSet* dataSet = FModel->DataSet();
  if (event->key() == Qt::Key_Escape && state() != EditingState && dataSet &&
      (dataSet->State() == TDataSetState::dsEdit || dataSet->State() == TDataSetState::dsInsert)) {
    TApplication::Guard([dataSet] { dataSet->Cancel(); });
    return;
  }
  QTableView::keyPressEvent(event);
}

}  // namespace ds

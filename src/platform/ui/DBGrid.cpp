#include "platform/ui/DBGrid.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <algorithm>
#include <QKeyEvent>
#include <QStyle>
#include <set>

#include "platform/db/ClientDataSet.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/ui/Application.h"
#include "platform/ui/DBGridDelegate.h"
#include "platform/ui/DBGridModel.h"
#include "platform/ui/Dialogs.h"

namespace ds {

TDBGrid::TDBGrid(QWidget* parent)
    : QTableView(parent),
      FModel(std::make_unique<TDBGridModel>()),
      FDelegate(std::make_unique<TDBGridDelegate>(*FModel)) {
  setModel(FModel.get());
  setItemDelegate(FDelegate.get());
  // Several cells or rows can be selected, for copying; the current one is the record.
  setSelectionMode(ExtendedSelection);
  // Tab and Shift+Tab leave the grid for the next control; the arrows, Home/End and the page
  // keys move within it.
  setTabKeyNavigation(false);
  // Every row has the same height, so a million rows cost nothing to lay out. The height is
  // fitted at polish and on font changes, to the font the grid ends up with: measuring the
  // default one it starts with would also load a font nothing shows.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  connect(FModel.get(), &TDBGridModel::CurrentRowChanged, this, &TDBGrid::FollowDataSet);
  connect(FModel.get(), &QAbstractItemModel::modelReset, this, &TDBGrid::ApplyColumnWidths);
  connect(FModel.get(), &QAbstractItemModel::modelReset, this, &TDBGrid::ShowViewOrder);
  horizontalHeader()->setSectionsClickable(true);
  // A title click orders the rows; it selects no column, which would move the record.
  disconnect(horizontalHeader(), &QHeaderView::sectionPressed, this, nullptr);
  disconnect(horizontalHeader(), &QHeaderView::sectionEntered, this, nullptr);
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &TDBGrid::TitleClick);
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
  if (event->matches(QKeySequence::Find)) return AskAndFind();
  if (event->matches(QKeySequence::FindNext) || event->matches(QKeySequence::FindPrevious)) {
    if (FFindText.isEmpty()) return AskAndFind();
    return TApplication::Guard([&] { FindText(FFindText, event->matches(QKeySequence::FindNext)); });
  }
  if (event->matches(QKeySequence::Copy)) {
    QGuiApplication::clipboard()->setText(SelectionText());
    return;
  }
  // Ctrl+Shift+Up/Down order by the current cell's column, as a title click does; the same
  // keys again give back the dataset's own order. (Shift+Up/Down still extend the selection.)
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier) &&
      (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
    const int column = currentIndex().isValid() ? currentIndex().column() : FLastColumn;
    const bool descending = event->key() == Qt::Key_Down;
    OrderBy(column, [descending](int current, bool currentDescending, int field) {
      return current == field && currentDescending == descending ? TOrder{-1, false} : TOrder{field, descending};
    });
    return;
  }
  TDataSet* dataSet = FModel->DataSet();
  if (event->key() == Qt::Key_Escape && state() != EditingState && dataSet &&
      (dataSet->State() == TDataSetState::dsEdit || dataSet->State() == TDataSetState::dsInsert)) {
    TApplication::Guard([dataSet] { dataSet->Cancel(); });
    return;
  }
  QTableView::keyPressEvent(event);
}

void TDBGrid::TitleClick(int column) {
  // Up, then down, then the dataset's own order.
  OrderBy(column, [](int current, bool descending, int field) {
    if (current != field) return TOrder{field, false};
    return descending ? TOrder{-1, false} : TOrder{field, true};
  });
}

void TDBGrid::OrderBy(int column, const std::function<TOrder(int, bool, int)>& next) {
  auto* data = dynamic_cast<TClientDataSet*>(FModel->DataSet());
  const TField* field = FModel->ColumnField(column);
  if (data && data->Active() && field) {
    const TOrder order = next(data->ViewOrderField(), data->ViewOrderDescending(), field->Index());
    TApplication::Guard([&] {
      if (order.Field < 0) data->SetViewOrder(-1);
      else data->SetViewOrder(order.Field, order.Descending);
    });
  }
  ShowViewOrder();  // also puts back what the header flipped on its own
}

void TDBGrid::ShowViewOrder() {
  const auto* data = dynamic_cast<const TClientDataSet*>(FModel->DataSet());
  int shown = -1;
  if (data && data->Active() && data->ViewOrderField() >= 0) {
    for (int c = 0; c < FModel->columnCount() && shown < 0; ++c) {
      const TField* f = FModel->ColumnField(c);
      if (f && f->Index() == data->ViewOrderField()) shown = c;
    }
  }
  horizontalHeader()->setSortIndicatorShown(shown >= 0);
  if (shown >= 0)
    horizontalHeader()->setSortIndicator(shown, data->ViewOrderDescending() ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TDBGrid::AskAndFind() {
  TApplication::Guard([&] {
    const QString text = QString::fromStdString(InputBox("Find", "Text to find:", ""));
    if (text.isEmpty()) return;  // cancelled, or nothing to look for
    FFindText = text;
    FindText(text, true);
  });
}

void TDBGrid::FindText(const QString& text, bool forward) {
  const long long rows = FModel->rowCount(), columns = FModel->columnCount();
  const long long cells = rows * columns;
  const QModelIndex at = currentIndex();
  const long long from = at.isValid() ? at.row() * columns + at.column() : (forward ? -1 : cells);
  // Every cell once, starting after the current one; the current one comes last.
  for (long long step = 1; step <= cells; ++step) {
    const long long cell = ((from + (forward ? step : -step)) % cells + cells) % cells;
    const QModelIndex index = FModel->index(static_cast<int>(cell / columns), static_cast<int>(cell % columns));
    if (!index.data(Qt::DisplayRole).toString().contains(text, Qt::CaseInsensitive)) continue;
    setCurrentIndex(index);
    scrollTo(index);
    return;
  }
  ShowMessage("Cannot find \"" + text.toStdString() + "\"");
}

QString TDBGrid::SelectionText() const {
  QModelIndexList cells = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
  if (cells.isEmpty() && currentIndex().isValid()) cells.push_back(currentIndex());
  std::set<int> rows, columns;
  std::set<std::pair<int, int>> selected;
  for (const QModelIndex& i : cells) {
    rows.insert(i.row());
    columns.insert(i.column());
    selected.insert({i.row(), i.column()});
  }
  // A tab or line break inside a cell would split it: it reads as a blank instead.
  const auto clean = [](QString t) { return t.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' ')); };
  QStringList lines;
  QStringList titles;
  for (int c : columns) titles << clean(FModel->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
  if (!columns.empty()) lines << titles.join(QLatin1Char('\t'));
  for (int r : rows) {
    QStringList line;
    for (int c : columns)
      line << (selected.count({r, c}) ? clean(FModel->index(r, c).data(Qt::DisplayRole).toString()) : QString());
    lines << line.join(QLatin1Char('\t'));
  }
  return lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}  // namespace ds

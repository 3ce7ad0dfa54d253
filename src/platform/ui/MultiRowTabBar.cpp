/*
 * Draws a bar of tabs that wraps onto several rows and reports the user's choice of tab. Changes
 * to the tabs go through Invalidate(), which lays out at once when visible and otherwise leaves
 * the layout due; painting, hit testing and TabRect() settle a due layout before they use the
 * rectangles. Mouse, wheel and keys all end in Pick(), which only emits TabPicked: the current tab
 * changes when SetCurrentIndex() is called.
 */
#include "platform/ui/MultiRowTabBar.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTabBar>
#include <QWheelEvent>
#include <algorithm>

namespace ds {

TMultiRowTabBar::TMultiRowTabBar(QWidget* parent) : QWidget(parent) {
  // Focus comes by the Tab key only, so a click picks a tab without taking focus from another
  // widget.
  setFocusPolicy(Qt::TabFocus);
  // Without tracking, moves arrive only while a button is held, and FHover would not follow the
  // pointer.
  setMouseTracking(true);
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

int TMultiRowTabBar::AddTab(const QString& text) {
  FTabs.push_back(TTab{text, true, {}});
  // With no current tab, the one just added becomes current, without a signal.
  if (FCurrent < 0) FCurrent = Count() - 1;
  Invalidate();
  return Count() - 1;
}

QString TMultiRowTabBar::TabText(int index) const {
  return index >= 0 && index < Count() ? FTabs[static_cast<size_t>(index)].Text : QString();
}

void TMultiRowTabBar::SetTabText(int index, const QString& text) {
  if (index < 0 || index >= Count()) return;
  FTabs[static_cast<size_t>(index)].Text = text;
  Invalidate();
}

bool TMultiRowTabBar::IsTabVisible(int index) const {
  return index >= 0 && index < Count() && FTabs[static_cast<size_t>(index)].Visible;
}

void TMultiRowTabBar::SetTabVisible(int index, bool visible) {
  if (index < 0 || index >= Count()) return;
  // Hiding the current tab leaves FCurrent on it; it is then not painted, and NextVisible() still
  // starts from it.
  FTabs[static_cast<size_t>(index)].Visible = visible;
  Invalidate();
}

void TMultiRowTabBar::SetCurrentIndex(int index) {
  // -1 is accepted and means no current tab.
  if (index < -1 || index >= Count() || index == FCurrent) return;
  FCurrent = index;
  // A new layout rather than a mere repaint, since Flow() hands the current tab to FlowTabRows.
  Invalidate();
}

int TMultiRowTabBar::NextVisible(int step) const {
  const int n = Count();
  if (n == 0) return -1;
  // With no current tab, the start is chosen so that the first step lands on tab 0 going forward
  // and on the last tab going back.
  int at = FCurrent < 0 ? (step > 0 ? -1 : 0) : FCurrent;
  for (int pass = 0; pass < n; ++pass) {
    // The second modulo keeps the result from going negative: with 5 tabs, stepping back from 0
    // gives -1, then 4.
    at = ((at + step) % n + n) % n;
    if (IsTabVisible(at)) return at;
  }
  // Reached only when no tab is visible; a sole visible current tab is found again on the last
  // pass.
  return FCurrent;
}

QRect TMultiRowTabBar::TabRect(int index) const {
  LayOutIfDue();
  return IsTabVisible(index) ? FTabs[static_cast<size_t>(index)].Rect : QRect();
}

int TMultiRowTabBar::TabHeight() const {
  int height = 0;
  // Hidden tabs are measured too, and the tallest tab sets the height of every row.
  for (int i = 0; i < Count(); ++i) {
    QStyleOptionTab option;
    InitStyleOption(option, i);
    const int vframe = style()->pixelMetric(QStyle::PM_TabBarTabVSpace, &option, this);
    const QSize content(0, fontMetrics().height() + vframe);
    height = std::max(height, style()->sizeFromContents(QStyle::CT_TabBarTab, &option, content, this).height());
  }
  return height;
}

int TMultiRowTabBar::NaturalWidth(int index) const {
  QStyleOptionTab option;
  InitStyleOption(option, index);
  const int hframe = style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &option, this);
  const QSize content(fontMetrics().horizontalAdvance(option.text) + hframe, fontMetrics().height());
  return style()->sizeFromContents(QStyle::CT_TabBarTab, &option, content, this).width();
}

// Places the visible tabs for a given width without storing anything, so HeightForWidth() can try
// widths freely. FlowTabRows sees only visible tabs, numbered from 0, and its answers are mapped
// back: with tab 1 of three hidden, tabs is {0, 2} and place 1 becomes tab 2. The active position
// stays -1 when the current tab is hidden or there is none.
std::vector<TTabPlace> TMultiRowTabBar::Flow(int width, int& rows) const {
  std::vector<int> widths;
  std::vector<int> tabs;
  int active = -1;
  for (int i = 0; i < Count(); ++i) {
    if (!IsTabVisible(i)) continue;
    if (i == FCurrent) active = static_cast<int>(tabs.size());
    tabs.push_back(i);
    widths.push_back(NaturalWidth(i));
  }
  std::vector<TTabPlace> places = FlowTabRows(widths, width, active, rows);
  for (TTabPlace& place : places) place.Tab = tabs[static_cast<size_t>(place.Tab)];
  return places;
}

int TMultiRowTabBar::HeightForWidth(int width) const {
  int rows = 1;
  Flow(width, rows);
  return std::max(rows, 1) * TabHeight();
}

void TMultiRowTabBar::Invalidate() {
  // Measuring captions loads fonts: a hidden bar waits until it is shown or asked.
  FLayoutDue = true;
  if (isVisible()) Relayout();
  else updateGeometry();
}

void TMultiRowTabBar::LayOutIfDue() const {
  // The cast lets const readers such as TabRect() and TabAt() bring the rectangles up to date on
  // demand.
  if (FLayoutDue) const_cast<TMultiRowTabBar*>(this)->Relayout();
}

void TMultiRowTabBar::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  LayOutIfDue();
}

void TMultiRowTabBar::Relayout() {
  FLayoutDue = false;
  const int before = FRows;
  int rows = 1;
  const std::vector<TTabPlace> places = Flow(width(), rows);
  FRows = std::max(rows, 1);
  const int height = TabHeight();
  // Hidden tabs get no place from Flow(), so clearing first keeps them from holding an old
  // rectangle.
  for (TTab& tab : FTabs) tab.Rect = QRect();
  for (const TTabPlace& place : places)
    FTabs[static_cast<size_t>(place.Tab)].Rect = QRect(place.Left, place.Row * height, place.Width, height);
  // Relayout() also runs on each resize, so new geometry is requested only when the row count
  // differs.
  if (FRows != before) updateGeometry();
  update();
}

// Asks for all visible tabs in one row: widths 60, 80 and 50 give 190.
QSize TMultiRowTabBar::sizeHint() const {
  int width = 0;
  for (int i = 0; i < Count(); ++i)
    if (IsTabVisible(i)) width += NaturalWidth(i);
  return {width, TabHeight()};
}

// The widest tab must still fit: widths 60, 80 and 50 give 80.
QSize TMultiRowTabBar::minimumSizeHint() const {
  int width = 0;
  for (int i = 0; i < Count(); ++i)
    if (IsTabVisible(i)) width = std::max(width, NaturalWidth(i));
  return {width, TabHeight()};
}

void TMultiRowTabBar::InitStyleOption(QStyleOptionTab& option, int index) const {
  option.initFrom(this);
  // initFrom() reports focus and hover for the whole widget; both are cleared here and set again
  // below only for the tab concerned.
  option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
  option.shape = QTabBar::RoundedNorth;
  option.documentMode = false;
  if (index < 0 || index >= Count()) return;
  const TTab& tab = FTabs[static_cast<size_t>(index)];
  option.text = tab.Text;
  option.rect = tab.Rect;
  if (index == FCurrent) {
    option.state |= QStyle::State_Selected;
    if (hasFocus()) option.state |= QStyle::State_HasFocus;
  }
  if (index == FHover) option.state |= QStyle::State_MouseOver;
  // Where the tab sits in its row, for the style's joins and the selected tab's neighbours.
  auto neighbour = [&](int step) {
    for (int i = index + step; i >= 0 && i < Count(); i += step) {
      if (!IsTabVisible(i)) continue;
      // The nearest visible tab counts only when it shares this tab's top edge; on another row it
      // means this tab ends its own row on that side.
      return FTabs[static_cast<size_t>(i)].Rect.top() == tab.Rect.top() ? i : -1;
    }
    return -1;
  };
  const int before = neighbour(-1);
  const int after = neighbour(1);
  // In a row of tabs 3, 4 and 5 with 4 current, 3 is Beginning with NextIsSelected and 5 is End
  // with PreviousIsSelected.
  option.position = before < 0 && after < 0 ? QStyleOptionTab::OnlyOneTab
                    : before < 0           ? QStyleOptionTab::Beginning
                    : after < 0            ? QStyleOptionTab::End
                                           : QStyleOptionTab::Middle;
  option.selectedPosition = before >= 0 && before == FCurrent ? QStyleOptionTab::PreviousIsSelected
                            : after >= 0 && after == FCurrent ? QStyleOptionTab::NextIsSelected
                                                              : QStyleOptionTab::NotAdjacent;
}

void TMultiRowTabBar::paintEvent(QPaintEvent* /*event*/) {
  LayOutIfDue();
  QStylePainter painter(this);
  // The selected tab last, so its shape lies over its neighbours' edges.
  for (int i = 0; i < Count(); ++i) {
    if (!IsTabVisible(i) || i == FCurrent) continue;
    QStyleOptionTab option;
    InitStyleOption(option, i);
    painter.drawControl(QStyle::CE_TabBarTab, option);
  }
  if (IsTabVisible(FCurrent)) {
    QStyleOptionTab option;
    InitStyleOption(option, FCurrent);
    painter.drawControl(QStyle::CE_TabBarTab, option);
  }
}

void TMultiRowTabBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Runs even when no layout is due, because the width decides the wrapping and FLayoutDue does
  // not track it.
  Relayout();
}

void TMultiRowTabBar::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    // A new font or style can change the tab height while the row count stays the same, a case in
    // which Relayout() would not ask for new geometry.
    updateGeometry();
    Invalidate();
  }
}

void TMultiRowTabBar::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // The focus state is part of the current tab's style option, so gaining or losing focus needs a
  // repaint.
  update();
}

void TMultiRowTabBar::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

int TMultiRowTabBar::TabAt(const QPoint& pos) const {
  LayOutIfDue();
  for (int i = 0; i < Count(); ++i)
    if (IsTabVisible(i) && FTabs[static_cast<size_t>(i)].Rect.contains(pos)) return i;
  return -1;
}

void TMultiRowTabBar::Pick(int index) {
  // Also turns away -1, so callers may pass the result of a failed search straight in.
  if (!IsTabVisible(index)) return;
  if (index != FCurrent) emit TabPicked(index);
}

void TMultiRowTabBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    // Other buttons are left for the parent widget to handle.
    event->ignore();
    return;
  }
  Pick(TabAt(event->position().toPoint()));
}

void TMultiRowTabBar::mouseMoveEvent(QMouseEvent* event) {
  const int hover = TabAt(event->position().toPoint());
  // Repaints only when the pointer crosses to another tab, not on every move.
  if (hover != FHover) {
    FHover = hover;
    update();
  }
  QWidget::mouseMoveEvent(event);
}

void TMultiRowTabBar::leaveEvent(QEvent* event) {
  FHover = -1;
  update();
  QWidget::leaveEvent(event);
}

void TMultiRowTabBar::wheelEvent(QWheelEvent* event) {
  // Horizontal scrolling counts only when there is no vertical movement.
  const int delta = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
  if (delta == 0) {
    event->ignore();
    return;
  }
  // One tab per notch, stopping at either end as a tab bar does.
  const int next = NextVisible(delta > 0 ? -1 : 1);
  // NextVisible() wraps round, so a result on the wrong side of the current tab means the end was
  // reached: scrolling up from tab 0 of 5 gives 4, which is dropped.
  const bool wrapped = delta > 0 ? next > FCurrent : next < FCurrent;
  if (!wrapped) Pick(next);
}

void TMultiRowTabBar::keyPressEvent(QKeyEvent* event) {
  // Stays -1 when there is nowhere to go, which Pick() ignores; the key still counts as handled.
  int target = -1;
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up: {
      const int previous = NextVisible(-1);
      // A larger index here means the search wrapped past the first tab, so the arrow stops at the
      // end.
      if (previous < FCurrent) target = previous;
      break;
    }
    case Qt::Key_Right:
    case Qt::Key_Down: {
      const int next = NextVisible(1);
      if (next > FCurrent) target = next;
      break;
    }
    case Qt::Key_Home:
    case Qt::Key_End:
      for (int i = 0; i < Count(); ++i) {
        // End searches from the back, so either key finds the outermost visible tab: with 5 tabs
        // and the last hidden, End tries 4 and then takes 3.
        const int at = event->key() == Qt::Key_Home ? i : Count() - 1 - i;
        if (IsTabVisible(at)) {
          target = at;
          break;
        }
      }
      break;
    default:
      // Unhandled keys go on to the parent widget.
      event->ignore();
      return;
  }
  Pick(target);
}

}  // namespace ds

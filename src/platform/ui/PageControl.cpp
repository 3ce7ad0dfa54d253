#include "platform/ui/PageControl.h"

#include <QEvent>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>
#include <QTabBar>

#include "platform/ui/MultiRowTabBar.h"

namespace ds {

TPageControl::TPageControl(QWidget* parent)
    : QWidget(parent), FBar(new TMultiRowTabBar(this)), FStack(new QStackedWidget(this)) {
  setFocusPolicy(Qt::TabFocus);
  setFocusProxy(FBar);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  connect(FBar, &TMultiRowTabBar::TabPicked, this, &TPageControl::setCurrentIndex);
  // Shortcuts rather than key presses, so that controls which use the keys themselves (a
  // grid moving between its cells on Ctrl+Tab, say) cannot keep the user on one page.
  const std::pair<QKeyCombination, int> keys[] = {
      {Qt::CTRL | Qt::Key_Tab, 1},      {Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab, -1},
      {Qt::CTRL | Qt::SHIFT | Qt::Key_Tab, -1},
      {Qt::CTRL | Qt::Key_PageDown, 1}, {Qt::CTRL | Qt::Key_PageUp, -1},
  };
  // Ctrl+Shift+Tab is bound twice because the key can be reported as Backtab or as Tab with Shift.
  for (const auto& [key, step] : keys) {
    auto* shortcut = new QShortcut(QKeySequence(key), this);
    // The keys work only while the focus is in this control or a widget inside it.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this, step = step] { Step(step); });
  }
  FBar->raise();  // the selected tab covers the pane's edge below it
}

TPageControl::~TPageControl() = default;

int TPageControl::addTab(QWidget* page, const QString& caption) {
  const int index = FStack->addWidget(page);
  FBar->AddTab(caption);
  if (FStack->count() == 1) Select(0);
  // Hidden, it lays out at its first show: measuring the captions now would load the font
  // it has before its window's own is set.
  if (isVisible()) LayOut();
  return index;
}

int TPageControl::count() const { return FStack->count(); }

QWidget* TPageControl::widget(int index) const { return FStack->widget(index); }

int TPageControl::indexOf(const QWidget* page) const { return FStack->indexOf(page); }

QString TPageControl::tabText(int index) const { return FBar->TabText(index); }

void TPageControl::setTabText(int index, const QString& caption) { FBar->SetTabText(index, caption); }

bool TPageControl::isTabVisible(int index) const { return FBar->IsTabVisible(index); }

void TPageControl::setTabVisible(int index, bool visible) {
  // The bar has to know first, so that NextVisible below passes over this tab.
  FBar->SetTabVisible(index, visible);
  // The page on show does not keep a tab that went away: the next visible one takes over.
  if (!visible && index == currentIndex()) {
    const int next = FBar->NextVisible(1);
    // When no other tab is visible, NextVisible returns index itself and the page stays on show
    // without a tab.
    if (next != index) Select(next);
  }
}

int TPageControl::currentIndex() const { return FStack->currentIndex(); }

QWidget* TPageControl::currentWidget() const { return FStack->currentWidget(); }

void TPageControl::setCurrentIndex(int index) {
  if (index < 0 || index >= count() || index == currentIndex()) return;
  Select(index);
}

// A page that is not in the stack has index -1, which setCurrentIndex ignores.
void TPageControl::setCurrentWidget(QWidget* page) { setCurrentIndex(indexOf(page)); }

void TPageControl::Select(int index) {
  FBar->SetCurrentIndex(index);
  FStack->setCurrentIndex(index);
  update();  // the pane's edge follows the selected tab
  // Emitted last, so that listeners find bar and stack already on the new page.
  emit currentChanged(index);
}

QRect TPageControl::PaneRect() const {
  const int overlap = style()->pixelMetric(QStyle::PM_TabBarBaseOverlap, nullptr, this);
  // The pane starts under the tabs' lower edge: a bar 48 high with an overlap of 2 puts the top at
  // 46. The max keeps it from going negative when the bar has no height.
  const int top = std::max(0, FBar->HeightForWidth(width()) - overlap);
  return QRect(0, top, width(), height() - top);
}

void TPageControl::LayOut() {
  // A new width can make the bar break its rows anew and cause another LayoutRequest; the repeat
  // sets the same geometry, so it ends there.
  FBar->setGeometry(0, 0, width(), FBar->HeightForWidth(width()));
  const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
  FStack->setGeometry(PaneRect().adjusted(frame, frame, -frame, -frame));
}

bool TPageControl::event(QEvent* event) {
  // The rows changed (captions, hidden tabs, font): the page gets what the tabs leave.
  if (event->type() == QEvent::LayoutRequest) LayOut();
  return QWidget::event(event);
}

void TPageControl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
}

void TPageControl::paintEvent(QPaintEvent* /*event*/) {
  QStylePainter painter(this);
  QStyleOptionTabWidgetFrame option;
  option.initFrom(this);
  option.rect = PaneRect();
  option.shape = QTabBar::RoundedNorth;
  option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
  option.tabBarSize = FBar->size();
  option.tabBarRect = FBar->geometry();
  // TabRect is in the bar's coordinates, while the style expects this widget's.
  option.selectedTabRect = FBar->TabRect(currentIndex()).translated(FBar->pos());
  painter.drawPrimitive(QStyle::PE_FrameTabWidget, option);
}

void TPageControl::Step(int step) {
  // If no other tab is visible, NextVisible returns the current index and setCurrentIndex does
  // nothing.
  if (count() > 1) setCurrentIndex(FBar->NextVisible(step));
}

QSize TPageControl::sizeHint() const {
  const QSize page = FStack->sizeHint();
  const int frame = 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
  // The bar contributes only its widest tab, as the others can wrap to further rows; the height
  // below allows for one row.
  return {std::max(page.width() + frame, FBar->minimumSizeHint().width()),
          page.height() + frame + FBar->sizeHint().height()};
}

QSize TPageControl::minimumSizeHint() const {
  const QSize page = FStack->minimumSizeHint();
  const int frame = 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
  return {std::max(page.width() + frame, FBar->minimumSizeHint().width()),
          page.height() + frame + FBar->sizeHint().height()};
}

}  // namespace ds

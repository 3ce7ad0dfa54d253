// Every page used from the keyboard alone: Tab and Shift+Tab, pressed as a user would,
// visit each control once in reading order and leave grids and memos; Enter and Space
// press a focused button.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <memory>
#include <set>

#include "pages/CallbackPage.h"
#include "pages/CopyReaderPage.h"
#include "pages/DBXReaderPage.h"
#include "pages/MasterDetailPage.h"
#include "pages/ObjectTransferPage.h"
#include "pages/SendParamsPage.h"
#include "pages/ServerMethodsPage.h"

namespace ds {
namespace {

bool TakesTab(QWidget* w, QWidget& page) {
  return (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(&page) && w->isEnabled() && !w->focusProxy();
}

// Where the user sees the control, in the page's coordinates.
QRect Place(QWidget* w, QWidget& page) { return {w->mapTo(&page, QPoint()), w->size()}; }

// Presses key (with modifiers) count times from first; the focus after each press.
std::vector<QWidget*> Walk(QWidget* first, int count, Qt::KeyboardModifiers modifiers) {
  first->setFocus(Qt::TabFocusReason);
  std::vector<QWidget*> seen{first};
  for (int i = 0; i < count; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
    seen.push_back(QApplication::focusWidget());
  }
  return seen;
}

std::string NameOf(QWidget* w) { return w ? w->objectName().toStdString() : "(nothing)"; }

TEST(FocusWalk, TabAndShiftTabVisitEveryControlOfEachPageOnceInReadingOrder) {
  std::vector<std::unique_ptr<QWidget>> pages;
  pages.push_back(std::make_unique<TServerMethodsPage>());
  pages.push_back(std::make_unique<TMasterDetailPage>());
  pages.push_back(std::make_unique<TDBXReaderPage>());
  pages.push_back(std::make_unique<TSendParamsPage>());
  pages.push_back(std::make_unique<TCallbackPage>());
  pages.push_back(std::make_unique<TObjectTransferPage>());
  pages.push_back(std::make_unique<TCopyReaderPage>());
  for (auto& owned : pages) {
    QWidget& page = *owned;
    SCOPED_TRACE(page.metaObject()->className());
    page.show();
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page, 60000));
    std::vector<QWidget*> controls;
    for (QWidget* w : page.findChildren<QWidget*>())
      if (TakesTab(w, page)) controls.push_back(w);
    ASSERT_FALSE(controls.empty());
    // The first control Tab reaches from the page itself.
    QWidget* first = page.nextInFocusChain();
    while (!TakesTab(first, page)) first = first->nextInFocusChain();
    const int n = static_cast<int>(controls.size());

    const std::vector<QWidget*> forward = Walk(first, n, Qt::NoModifier);
    EXPECT_EQ(forward.back(), first) << "after the last control Tab comes back to the first, not "
                                     << NameOf(forward.back());
    const std::set<QWidget*> visited(forward.begin(), forward.end() - 1);
    for (QWidget* w : controls) EXPECT_TRUE(visited.count(w)) << NameOf(w) << " cannot be reached with Tab";
    for (size_t k = 1; k + 1 < forward.size(); ++k) {
      const QRect a = Place(forward[k - 1], page), b = Place(forward[k], page);
      const bool sameRow = b.top() < a.bottom() && a.top() < b.bottom();
      EXPECT_TRUE(sameRow ? b.left() >= a.left() : b.top() >= a.top())
          << NameOf(forward[k - 1]) << " then " << NameOf(forward[k]);
    }

    std::vector<QWidget*> backward = Walk(first, n, Qt::ShiftModifier);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, forward) << "Shift+Tab walks the same way back";
    page.hide();
  }
}

TEST(FocusWalk, EnterAndSpacePressTheFocusedButton) {
  // A button outside any dialog, as the pages' buttons are.
  QWidget page;
  auto* button = new QPushButton("Press", &page);
  page.show();
  page.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&page, 60000));
  int presses = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++presses; });
  button->setFocus(Qt::TabFocusReason);
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
    SCOPED_TRACE(key);
    const int before = presses;
    QTest::keyClick(button, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return presses == before + 1; }, 60000));
  }
}

}  // namespace
}  // namespace ds

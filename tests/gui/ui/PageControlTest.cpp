// The page control: tabs wrap onto rows that re-flow with the width, the selected tab's row
// lies next to the page, captions show whole, and a hidden tab is out of every user's reach.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QStyle>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <memory>

#include "platform/ui/MultiRowTabBar.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/TabRows.h"

namespace ds {
namespace {

struct TFlowCase {
  std::vector<int> Widths;
  int Available;
  int Active;
  int Rows;
  std::vector<TTabPlace> Places;
};

TEST(FlowTabRows, FillsRowsStretchesThemAndPutsTheActiveRowAtTheBottom) {
  const TFlowCase cases[] = {
      // One row: natural widths, nothing stretched.
      {{30, 40}, 100, 0, 1, {{0, 0, 0, 30}, {1, 0, 30, 40}}},
      // Two rows, active in the first: it lies at the bottom; each row fills the width.
      {{60, 30, 50}, 100, 0, 2, {{0, 1, 0, 65}, {1, 1, 65, 35}, {2, 0, 0, 100}}},
      // The active tab in the second row brings that row down.
      {{60, 30, 50}, 100, 2, 2, {{0, 0, 0, 65}, {1, 0, 65, 35}, {2, 1, 0, 100}}},
      // Three rows, active in the middle one: the rows cycle, keeping their turn.
      {{80, 80, 80}, 100, 1, 3, {{0, 0, 0, 100}, {1, 2, 0, 100}, {2, 1, 0, 100}}},
      // A tab wider than the row gets a row of its own; a remainder goes to the first tabs.
      {{150, 33, 33, 33}, 100, -1, 2, {{0, 1, 0, 150}, {1, 0, 0, 34}, {2, 0, 34, 33}, {3, 0, 67, 33}}},
      {{}, 100, -1, 0, {}},
  };
  for (const TFlowCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Widths) + " in " + std::to_string(c.Available));
    int rows = -1;
    const std::vector<TTabPlace> places = FlowTabRows(c.Widths, c.Available, c.Active, rows);
    EXPECT_EQ(rows, c.Rows);
    ASSERT_EQ(places.size(), c.Places.size());
    for (size_t i = 0; i < places.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(places[i].Tab, c.Places[i].Tab);
      EXPECT_EQ(places[i].Row, c.Places[i].Row);
      EXPECT_EQ(places[i].Left, c.Places[i].Left);
      EXPECT_EQ(places[i].Width, c.Places[i].Width);
    }
  }
}

// The main window's seven pages, the fifth without a tab, at its design size.
class PageControl : public ::testing::Test {
 protected:
  PageControl() {
    QFont font = FPages.font();
    font.setPixelSize(13);
    FPages.setFont(font);
    for (const char* caption : {"Using Server Methods", "Using ClientDataSet (Master-Detail)",
                                "Reading data from DBXReader", "Using DBX framework to send TParams", "Callback",
                                "Object Transfer", "Copying DataReader to DataSet"}) {
      auto page = std::make_unique<QWidget>();
      auto* edit = new QLineEdit(page.get());
      edit->setObjectName("edit");
      auto* memo = new QPlainTextEdit(page.get());
      memo->setObjectName("memo");
      memo->move(0, 40);
      auto* table = new QTableWidget(3, 3, page.get());
      table->setObjectName("table");
      table->move(0, 200);
      FPages.addTab(page.release(), caption);
    }
    FPages.setTabVisible(KHidden, false);
    FPages.resize(793, 529);
    FPages.show();
    FPages.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&FPages, 10000));
  }
  TMultiRowTabBar& Bar() { return FPages.TabBar(); }
  int BottomRowTop() {
    int bottom = 0;
    for (int i = 0; i < FPages.count(); ++i) bottom = std::max(bottom, Bar().TabRect(i).top());
    return bottom;
  }
  // Every visible caption has the room the style wants around its text, no two tabs
  // overlap, and all lie inside the bar.
  void ExpectWholeCaptions() {
    const int space = Bar().style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, &Bar());
    for (int i = 0; i < FPages.count(); ++i) {
      SCOPED_TRACE(FPages.tabText(i).toStdString());
      const QRect rect = Bar().TabRect(i);
      if (i == KHidden) {
        EXPECT_TRUE(rect.isEmpty());
        continue;
      }
      EXPECT_GE(rect.width(), Bar().fontMetrics().horizontalAdvance(FPages.tabText(i)) + space);
      EXPECT_TRUE(Bar().rect().contains(rect)) << rect.x() << "," << rect.y() << " " << rect.width();
      for (int j = i + 1; j < FPages.count(); ++j) EXPECT_FALSE(rect.intersects(Bar().TabRect(j))) << j;
    }
    // The page starts below the rows.
    EXPECT_GE(FPages.currentWidget()->mapTo(&FPages, QPoint(0, 0)).y(), Bar().height() - 4);
  }
  void PressOnPage(const char* control, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    auto* target = FPages.currentWidget()->findChild<QWidget*>(control);
    target->setFocus();
    QTest::keyClick(target, key, modifiers);
  }

  static constexpr int KHidden = 4;
  TPageControl FPages;
};

TEST_F(PageControl, CaptionsShowWholeOnRowsThatReflowWithTheWidth) {
  ExpectWholeCaptions();
  const int designRows = Bar().RowCount();
  EXPECT_EQ(Bar().TabRect(0).top(), BottomRowTop()) << "the first page's row lies next to it";

  FPages.resize(380, 529);
  EXPECT_GT(Bar().RowCount(), designRows);
  ExpectWholeCaptions();
  FPages.resize(1600, 529);
  EXPECT_EQ(Bar().RowCount(), 1);
  ExpectWholeCaptions();
  FPages.resize(793, 529);
  EXPECT_EQ(Bar().RowCount(), designRows);
}

TEST_F(PageControl, ClickingATabOnAnUpperRowBringsItsRowDownToThePage) {
  FPages.resize(380, 529);
  ASSERT_GT(Bar().RowCount(), 1);
  int upper = -1;
  for (int i = 0; i < FPages.count() && upper < 0; ++i)
    if (i != KHidden && Bar().TabRect(i).top() < BottomRowTop()) upper = i;
  ASSERT_GE(upper, 0);
  QTest::mouseClick(&Bar(), Qt::LeftButton, {}, Bar().TabRect(upper).center());
  EXPECT_EQ(FPages.currentIndex(), upper);
  EXPECT_EQ(Bar().TabRect(upper).top(), BottomRowTop());
  ExpectWholeCaptions();
}

TEST_F(PageControl, NoKeyClickOrWheelReachesTheHiddenPage) {
  struct TKeys {
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    std::vector<int> Visits;  // from the first page
  };
  const TKeys forward[] = {
      {Qt::Key_Tab, Qt::ControlModifier, {1, 2, 3, 5, 6, 0}},
      {Qt::Key_PageDown, Qt::ControlModifier, {1, 2, 3, 5, 6, 0}},
      {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, {6, 5, 3, 2, 1, 0}},
      {Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, {6, 5, 3, 2, 1, 0}},
      {Qt::Key_PageUp, Qt::ControlModifier, {6, 5, 3, 2, 1, 0}},
  };
  // From an edit box, and from controls that use such keys themselves.
  for (const char* control : {"edit", "memo", "table"})
    for (const TKeys& keys : forward) {
      SCOPED_TRACE(std::string(control) + " " + std::to_string(keys.Key));
      FPages.setCurrentIndex(0);
      std::vector<int> visits;
      for (size_t i = 0; i < keys.Visits.size(); ++i) {
        PressOnPage(control, keys.Key, keys.Modifiers);
        visits.push_back(FPages.currentIndex());
      }
      EXPECT_EQ(visits, keys.Visits);
    }

  // Arrows on the focused tab bar stop at either end and step over the hidden tab.
  FPages.setCurrentIndex(3);
  QTest::keyClick(&Bar(), Qt::Key_Right);
  EXPECT_EQ(FPages.currentIndex(), 5);
  QTest::keyClick(&Bar(), Qt::Key_Left);
  EXPECT_EQ(FPages.currentIndex(), 3);
  QTest::keyClick(&Bar(), Qt::Key_End);
  EXPECT_EQ(FPages.currentIndex(), 6);
  QTest::keyClick(&Bar(), Qt::Key_Right);
  EXPECT_EQ(FPages.currentIndex(), 6);

  // The wheel walks the visible tabs only, and stops at the ends.
  auto wheel = [&](int delta) {
    const QPointF at = Bar().TabRect(FPages.currentIndex()).center();
    QWheelEvent event(at, Bar().mapToGlobal(at), {}, QPoint(0, delta), Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&Bar(), &event);
    return FPages.currentIndex();
  };
  std::vector<int> wheeled;
  for (int i = 0; i < 7; ++i) wheeled.push_back(wheel(120));
  EXPECT_EQ(wheeled, (std::vector<int>{5, 3, 2, 1, 0, 0, 0}));
  wheeled.clear();
  for (int i = 0; i < 7; ++i) wheeled.push_back(wheel(-120));
  EXPECT_EQ(wheeled, (std::vector<int>{1, 2, 3, 5, 6, 6, 6}));

  // Clicking every pixel row of the bar picks visible tabs only.
  for (int y = 0; y < Bar().height(); y += 3)
    for (int x = 0; x < Bar().width(); x += 7) {
      QTest::mouseClick(&Bar(), Qt::LeftButton, {}, QPoint(x, y));
      ASSERT_NE(FPages.currentIndex(), KHidden) << x << "," << y;
    }
}

TEST_F(PageControl, HidingTheTabOfThePageOnShowMovesToTheNextVisibleOne) {
  FPages.setCurrentIndex(3);
  FPages.setTabVisible(3, false);
  EXPECT_EQ(FPages.currentIndex(), 5);
  FPages.setTabVisible(3, true);
  EXPECT_EQ(FPages.currentIndex(), 5);
  EXPECT_FALSE(Bar().TabRect(3).isEmpty());
}

}  // namespace
}  // namespace ds

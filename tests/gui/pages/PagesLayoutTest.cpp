/*
 * Holds each page widget to its design: control names, places, captions, fonts, data bindings, tab
 * order and what shows. Each test builds its page as a plain widget. For most, ExpectControls
 * takes a table of literals and finds the controls by object name, and further checks cover what
 * the table cannot say. Tests of resizing show the page first and then compare the new rectangles
 * with the design ones plus the growth. The last test uses no literals for its controls: it
 * compares a page built late with one built at once.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QTabWidget>

#include <memory>

#include "pages/CallbackPage.h"
#include "pages/CopyReaderPage.h"
#include "pages/DeferredPage.h"
#include "pages/DBXReaderPage.h"
#include "pages/MasterDetailPage.h"
#include "pages/ObjectTransferPage.h"
#include "pages/SendParamsPage.h"
#include "pages/ServerMethodsPage.h"
#include "platform/ui/DBEdit.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/DBNavigator.h"

namespace ds {
namespace {

// A control as the page is designed: its place (empty: placed by a layout), its caption
// (nullptr: none to check) and whether it is shown.
struct TControl {
  // The object name passed to findChild; it also labels any failure through SCOPED_TRACE.
  const char* Name;
  // Relative to the control's direct parent, so numbers from the page, the group box and a tab
  // sheet cannot be compared with each other.
  QRect Geometry;
  const char* Caption;
  // Compared with !isHidden(), so a control on a page that was never shown still counts as shown
  // unless it was hidden itself.
  bool Shown = true;
};

// The casts are tried in turn because QWidget has no common caption. Another kind of widget gives
// a null string, which equals "", so a table entry for it should leave the caption nullptr.
QString CaptionOf(QWidget* w) {
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
  return {};
}

// The ASSERT inside returns from this function only: after a missing control the rest of the table
// is skipped, but the calling test carries on.
void ExpectControls(QWidget& page, const char* pageName, std::initializer_list<TControl> controls) {
  EXPECT_EQ(page.objectName(), pageName);
  for (const TControl& c : controls) {
    SCOPED_TRACE(c.Name);
    // The search goes through all levels, so one flat table can name controls nested in group
    // boxes and tab sheets.
    QWidget* w = page.findChild<QWidget*>(c.Name);
    ASSERT_NE(w, nullptr);
    auto* label = qobject_cast<QLabel*>(w);
    // Only a label that neither wraps nor carries an autoSize property gets the loose check,
    // because its width depends on the font at hand. A wrapping label such as Label5 is held to
    // its exact rectangle below.
    if (label && !label->wordWrap() && label->property("autoSize").isNull()) {
      // Labels size themselves to their captions: at least the design size, never clipped.
      EXPECT_EQ(w->pos(), c.Geometry.topLeft());
      EXPECT_GE(w->width(), c.Geometry.width());
      EXPECT_GE(w->width(), label->fontMetrics().horizontalAdvance(label->text()));
    } else if (!c.Geometry.isNull()) {
      // A rectangle left as {} is null and skips this check, as for PageControl2 and DBGrid3.
      EXPECT_EQ(w->geometry(), c.Geometry);
    }
    if (c.Caption) {
      EXPECT_EQ(CaptionOf(w), QString::fromUtf8(c.Caption));
    }
    // isHidden() rather than !isVisible(): children of a page not yet on screen are never visible,
    // yet are not hidden.
    EXPECT_EQ(!w->isHidden(), c.Shown);
  }
}

// Walks Qt's focus chain, which is a ring, to the next widget whose policy accepts Tab. Visibility
// is not looked at, so it also works on a page that was never shown.
QWidget* NextTabStop(QWidget* w) {
  do w = w->nextInFocusChain();
  while (!(w->focusPolicy() & Qt::TabFocus));
  return w;
}

// Finds a control by type and name together; a control of the right name but another type counts
// as missing. It uses EXPECT because ASSERT needs a void function, so after a failure the caller
// gets null.
template <typename T>
T* Child(QWidget& page, const char* name) {
  T* w = page.findChild<T*>(name);
  EXPECT_NE(w, nullptr) << name;
  return w;
}

TEST(PagesLayoutTest, ServerMethodsPage) {
  TServerMethodsPage page;
  // Label4, DBEdit4 and Button5 must exist but stay hidden; the last argument false says so.
  ExpectControls(page, "TabSheet1",
                 {{"Button4", {11, 16, 182, 65}, "Get Server Date Time"},
                  {"LBDateTime", {224, 32, 401, 33}, "Server Date/Time"},
                  {"GroupBox1", {3, 184, 779, 290}, " Jobs available "},
                  {"PageControl2", {}, nullptr},
                  {"DBGrid3", {}, nullptr},
                  {"Label1", {11, 10, 12, 16}, "ID"},
                  {"DBEJobId", {11, 32, 63, 24}, nullptr},
                  {"Label2", {11, 64, 33, 16}, "Name"},
                  {"DBEdit2", {11, 80, 358, 24}, nullptr},
                  {"Label3", {11, 112, 63, 16}, "Description"},
                  {"DBEdit3", {11, 128, 358, 24}, nullptr},
                  {"Label4", {11, 160, 26, 16}, "CMD", false},
                  {"DBEdit4", {11, 176, 430, 24}, nullptr, false},
                  {"DBNavigator3", {11, 206, 216, 25}, nullptr},
                  {"ApplyUpdates", {632, 163, 113, 33}, "ApplyUpdates"},
                  {"Button5", {614, 202, 150, 34}, "Execute Job on Server", false}});
  auto* label = Child<QLabel>(page, "LBDateTime");
  // The mask keeps only the horizontal part, so the vertical alignment is left open.
  EXPECT_EQ(label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  EXPECT_TRUE(label->font().bold());
  EXPECT_EQ(label->font().pixelSize(), 19);
  EXPECT_EQ(label->palette().color(QPalette::Window), QColor(0, 64, 128));
  EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::black));

  auto* tabs = Child<QTabWidget>(page, "PageControl2");
  // ASSERT, because widget(0) and widget(1) are dereferenced below.
  ASSERT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->currentIndex(), 0);
  EXPECT_EQ(tabs->widget(0)->objectName(), "TBJobList");
  EXPECT_EQ(tabs->tabText(0), "Job List");
  EXPECT_EQ(tabs->widget(1)->objectName(), "TabSheet4");
  EXPECT_EQ(tabs->tabText(1), "Job Detail");

  auto* grid = Child<TDBGrid>(page, "DBGrid3");
  EXPECT_TRUE(grid->ReadOnly());
  // ASSERT again: the lines below index both columns.
  ASSERT_EQ(grid->Columns().size(), 2u);
  EXPECT_EQ(grid->Columns()[0].FieldName, "JOBNAME");
  EXPECT_EQ(grid->Columns()[0].Width, 232);
  EXPECT_EQ(grid->Columns()[1].FieldName, "DESCRIPTION");
  EXPECT_EQ(grid->Columns()[1].Width, 355);

  // Edit box and the field it must show. DBEdit4 is bound to JOBCMD although it is hidden.
  const std::pair<const char*, const char*> fields[] = {
      {"DBEJobId", "JOBID"}, {"DBEdit2", "JOBNAME"}, {"DBEdit3", "DESCRIPTION"}, {"DBEdit4", "JOBCMD"}};
  for (const auto& [box, field] : fields) EXPECT_EQ(Child<TDBEdit>(page, box)->DataField(), field) << box;
  // Each label must have its own edit box as buddy. The first pair is spelled out so that the
  // list's element type can be deduced; the others convert to it.
  for (const auto& [label, box] : {std::pair{"Label1", "DBEJobId"}, {"Label2", "DBEdit2"},
                                   {"Label3", "DBEdit3"}, {"Label4", "DBEdit4"}})
    EXPECT_EQ(Child<QLabel>(page, label)->buddy(), page.findChild<QWidget*>(box)) << label;

  auto* navigator = Child<TDBNavigator>(page, "DBNavigator3");
  for (int b = 0; b < KNavigateBtnCount; ++b) {
    const auto button = static_cast<TNavigateBtn>(b);
    // Every button must show except nbEdit, so a button added to the enum and its count is
    // expected to be visible here too.
    EXPECT_EQ(navigator->ButtonVisible(button), button != TNavigateBtn::nbEdit) << b;
  }
}

// Checks which edges each control follows. The page is made 100 wider and 50 taller than 785 x
// 477: GroupBox1 grows from 779 x 290 to 879 x 340, while Button4 does not move.
TEST(PagesLayoutTest, ServerMethodsPageAnchors) {
  TServerMethodsPage page;
  // Shown before resizing, since Qt holds back the resize event of a hidden widget until it is
  // shown.
  page.show();
  page.resize(885, 527);
  EXPECT_EQ(Child<QWidget>(page, "GroupBox1")->geometry(), QRect(3, 184, 879, 340));
  EXPECT_EQ(Child<QWidget>(page, "Button4")->geometry(), QRect(11, 16, 182, 65));
  // Made current so that TabSheet4 is visible and gets its resize event at once.
  Child<QTabWidget>(page, "PageControl2")->setCurrentIndex(1);
  QWidget* detail = Child<QWidget>(page, "TabSheet4");
  // 40 wider and 30 taller than a 767 x 245 sheet. Button5 follows the right and bottom edges,
  // from (614, 202) to (654, 232), even though it is hidden; the navigator follows the bottom
  // only, from 206 to 236; ApplyUpdates stays.
  detail->resize(767 + 40, 245 + 30);
  EXPECT_EQ(Child<QWidget>(page, "Button5")->geometry(), QRect(654, 232, 150, 34));
  EXPECT_EQ(Child<QWidget>(page, "ApplyUpdates")->geometry(), QRect(632, 163, 113, 33));
  EXPECT_EQ(Child<QWidget>(page, "DBNavigator3")->geometry(), QRect(11, 236, 216, 25));
  // Shorter than designed (the main window's tabs can take two rows): the navigator keeps to
  // the bottom, whole, and still below the last box.
  detail->resize(767, 245 - 30);
  const QRect navigator = Child<QWidget>(page, "DBNavigator3")->geometry();
  // 206 - 30 = 176, and the height stays 25, so it ends at 201 inside the 215 high sheet.
  EXPECT_EQ(navigator, QRect(11, 176, 216, 25));
  // DBEdit3 starts at 128 and is 24 high; QRect::bottom() gives 151, the last row inside it, so
  // 176 is clear of it.
  EXPECT_GT(navigator.top(), Child<QWidget>(page, "DBEdit3")->geometry().bottom());
}

// The five bands fill the page from top to bottom without gaps: 129 + 25 + 233 + 25 + 65 = 477.
TEST(PagesLayoutTest, MasterDetailPage) {
  TMasterDetailPage page;
  // Set before the table is checked, because the widths and the second grid's height come from the
  // page size.
  page.resize(785, 477);
  page.show();
  ExpectControls(page, "TabSheet2",
                 {{"DBGrid1", {0, 0, 785, 129}, nullptr},
                  {"DBNavigator2", {0, 129, 785, 25}, nullptr},
                  {"DBGrid2", {0, 154, 785, 233}, nullptr},
                  {"DBNavigator1", {0, 387, 785, 25}, nullptr},
                  {"Panel1", {0, 412, 785, 65}, nullptr},
                  {"Button2", {131, 15, 121, 42}, "Open"},
                  {"Button3", {275, 15, 121, 41}, "Close"},
                  {"Button1", {423, 15, 121, 42}, "ApplyUpdates"}});
  EXPECT_EQ(page.font().pixelSize(), 12);
  EXPECT_EQ(Child<QWidget>(page, "Button2")->font().pixelSize(), 12);
  EXPECT_TRUE(Child<TDBGrid>(page, "DBGrid1")->ReadOnly());
  EXPECT_TRUE(Child<TDBGrid>(page, "DBGrid2")->ReadOnly());
  // No columns are laid down in the design, unlike DBGrid3 on the server methods page.
  EXPECT_TRUE(Child<TDBGrid>(page, "DBGrid1")->Columns().empty());
  for (const char* name : {"DBNavigator1", "DBNavigator2"})
    for (int b = 0; b < KNavigateBtnCount; ++b)
      EXPECT_TRUE(Child<TDBNavigator>(page, name)->ButtonVisible(static_cast<TNavigateBtn>(b))) << name << b;
  // The detail grid takes what the window gains.
  page.resize(885, 577);
  // Applies any pending layout now, so the rectangles below do not depend on the event loop
  // running.
  page.layout()->activate();
  // The extra 100 rows all go here, 233 to 333, which pushes Panel1 from 412 to 512 at its old
  // height of 65.
  EXPECT_EQ(Child<QWidget>(page, "DBGrid2")->geometry(), QRect(0, 154, 885, 333));
  EXPECT_EQ(Child<QWidget>(page, "Panel1")->geometry(), QRect(0, 512, 885, 65));
}

TEST(PagesLayoutTest, ReaderPage) {
  TDBXReaderPage page;
  ExpectControls(page, "TabSheet3",
                 {{"BTGetDepartament", {3, 16, 254, 49}, "Get Department"},
                  {"Button8", {288, 16, 209, 49}, "Set Department Ordered by ID"},
                  {"Button6", {528, 16, 220, 49}, "Set Department Ordered by Name"},
                  {"Label5", {21, 73, 586, 87},
                   "TDepartment is a Singleton object (LifeCycle=Server) - Open 2 client application to see "
                   "the singleton objects working"},
                  {"Memo1", {3, 166, 779, 308}, nullptr}});
  auto* label = Child<QLabel>(page, "Label5");
  EXPECT_TRUE(label->wordWrap());
  EXPECT_EQ(label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  EXPECT_EQ(label->font().pixelSize(), 24);
  EXPECT_TRUE(label->font().bold());
  auto* memo = Child<QPlainTextEdit>(page, "Memo1");
  EXPECT_EQ(memo->font().pixelSize(), 11);
  EXPECT_FALSE(memo->isReadOnly());
  EXPECT_TRUE(memo->toPlainText().isEmpty());
  EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  page.show();
  page.resize(885, 527);
  // Label5 gains only width, 586 to 686; the memo gains both, 779 x 308 to 879 x 358; Button6
  // stays.
  EXPECT_EQ(label->geometry(), QRect(21, 73, 686, 87));
  EXPECT_EQ(memo->geometry(), QRect(3, 166, 879, 358));
  EXPECT_EQ(Child<QWidget>(page, "Button6")->geometry(), QRect(528, 16, 220, 49));
}

TEST(PagesLayoutTest, SendParamsAndCallbackPages) {
  TSendParamsPage params;
  ExpectControls(params, "TabSheet5", {{"Button7", {27, 64, 238, 57}, "Insert (sending TParams)"}});
  TCallbackPage callback;
  ExpectControls(callback, "TabSheet6",
                 {{"MMBackupLog", {3, 3, 615, 430}, nullptr}, {"Button9", {624, 16, 147, 57}, "Start Backup"}});
  auto* log = Child<QPlainTextEdit>(callback, "MMBackupLog");
  EXPECT_FALSE(log->isReadOnly());
  EXPECT_EQ(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(log->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST(PagesLayoutTest, ObjectTransferPage) {
  TObjectTransferPage page;
  ExpectControls(page, "TabSheet7",
                 {{"Button10", {64, 40, 179, 49}, "Get TCustomer as JSON"},
                  {"Button14", {64, 95, 179, 49}, "Get TCustomer as TObject"},
                  {"Button11", {64, 209, 179, 73}, "Get List of TCustomer"},
                  {"Button12", {64, 288, 179, 73}, "Get List of String, Number  and Boolean"},
                  {"MMLog", {280, 16, 465, 425}, nullptr}});
  auto* log = Child<QPlainTextEdit>(page, "MMLog");
  EXPECT_FALSE(log->isReadOnly());
  EXPECT_EQ(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  // Reading order: the buttons top to bottom, then the log.
  const char* order[] = {"Button10", "Button14", "Button11", "Button12", "MMLog"};
  // Five names make four neighbouring pairs, so the loop stops one short of the end; the message
  // names the control where the order breaks.
  for (size_t i = 0; i + 1 < std::size(order); ++i)
    EXPECT_EQ(NextTabStop(Child<QWidget>(page, order[i])), Child<QWidget>(page, order[i + 1])) << order[i];
}

TEST(PagesLayoutTest, CopyReaderPage) {
  TCopyReaderPage page;
  ExpectControls(page, "TabSheet8",
                 {{"DBGrid4", {32, 48, 689, 305}, nullptr},
                  {"Button13", {560, 359, 161, 65}, "Copy Department DBXReader to ClientDataSet"}});
  auto* grid = Child<TDBGrid>(page, "DBGrid4");
  // The one grid in these tests that must accept edits.
  EXPECT_FALSE(grid->ReadOnly());
  EXPECT_TRUE(grid->Columns().empty());
}

// Made while a TLater lives, a page waits with its controls until its first show; built
// then, under a window already on screen, they show and sit where a page built at once puts
// them, whatever size its page control gave it meanwhile.
TEST(PagesLayoutTest, APageBuiltAtItsFirstShowIsTheOneBuiltAtOnce) {
  QTabWidget tabs;
  // Chosen so that the page gets a size other than 785 x 477; the ASSERT_NE further down depends
  // on it.
  tabs.resize(900, 620);
  // The first tab becomes current, so showing the window does not show the page under test.
  tabs.addTab(new QWidget, "first");
  TMasterDetailPage* later = nullptr;
  {
    // Ends right after construction: the page keeps waiting although the scope is gone by the time
    // it is added. The tab widget then owns it.
    TDeferredPage::TLater scope;
    later = new TMasterDetailPage;
  }
  tabs.addTab(later, "later");
  tabs.show();
  EXPECT_FALSE(later->Built());
  EXPECT_TRUE(later->findChildren<QWidget*>().isEmpty());
  // Selecting the tab is the page's first show, which must build it.
  tabs.setCurrentIndex(1);
  ASSERT_TRUE(later->Built());
  // At the design size, controls that ignored the page's real size would still match, and the
  // comparison would prove nothing.
  ASSERT_NE(later->size(), QSize(785, 477));

  // No TLater lives here, so this page has its controls from the start and serves as the model.
  TMasterDetailPage atOnce;
  atOnce.resize(later->size());
  atOnce.show();
  const QList<QWidget*> controls = atOnce.findChildren<QWidget*>();
  // Without this, an empty list would let the loop pass without comparing anything.
  ASSERT_FALSE(controls.isEmpty());
  for (QWidget* expected : controls) {
    // The page's own controls; Qt's inner parts (qt_...) repeat in every grid.
    if (expected->objectName().isEmpty() || expected->objectName().startsWith("qt_")) continue;
    SCOPED_TRACE(expected->objectName().toStdString());
    auto* seen = later->findChild<QWidget*>(expected->objectName());
    ASSERT_NE(seen, nullptr);
    // Both windows are on screen, so real visibility can be compared, not just the hidden flag.
    EXPECT_EQ(seen->isVisible(), expected->isVisible());
    EXPECT_EQ(seen->geometry(), expected->geometry());
    EXPECT_EQ(seen->font(), expected->font());
  }
}

}  // namespace
}  // namespace ds

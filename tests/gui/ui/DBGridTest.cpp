// The data grid: a consistent item model through the dataset's whole life, titles and
// defined columns, the selected row and the current record following each other, editing
// through the dataset, a million rows without per-row work, and changed rows marked.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QItemSelection>
#include <QGuiApplication>
#include <QClipboard>
#include <QPushButton>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <memory>

#include "TestDataSets.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/ui/Application.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/DBGridModel.h"
#include "platform/ui/RecordingDialogService.h"

namespace ds {
namespace {

// Drives TDBGrid over small job datasets, and over very large ones for scale, and checks both ends
// of the link: what the grid's model and widgets show, and which record and state the dataset ends
// up in. Input arrives as mouse and key events or as direct calls on the model, the selection or
// the dataset. Where errors, messages or search text are involved, a recording dialog service
// stands in for the boxes, so no test waits for a user and the shown texts can be compared. Rows
// and columns count from 0 in the model, while RecNo counts from 1, so row 2 is record 3.
QStringList GModelTestFailures;

// Qt takes a plain function as its message handler, which cannot capture anything, so the texts go
// into the global list. Only warnings and worse from the model tester's category are kept; other
// messages are dropped while this handler is installed.
void CollectModelTestFailures(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type != QtDebugMsg && context.category && QByteArray(context.category) == "qt.modeltest")
    GModelTestFailures << text;
}

// Fixture with a shown grid over five jobs. Job n has the ID n, the name "Job n" and the
// description "Does n", which the expected cell texts below rely on.
class DBGrid : public ::testing::Test {
 protected:
  // Rows as fetched from a provider: unmodified until a test changes them.
  DBGrid() : FApp(FArgc, nullptr), FScope(FDialogs), FJobs(test::MakeFetchedJobs(5)) {
    FSource.SetDataSet(FJobs.get());
    FGrid.SetDataSource(&FSource);
    // Clicks are aimed at cell rectangles, so the grid must be large enough to have the clicked
    // rows on screen.
    FGrid.resize(600, 300);
    FGrid.show();
  }
  QString Cell(int row, int column) const {
    return FGrid.model()->index(row, column).data().toString();
  }
  QStringList Titles() const {
    QStringList titles;
    for (int c = 0; c < FGrid.model()->columnCount(); ++c)
      titles << FGrid.model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    return titles;
  }
  // visualRect answers in viewport coordinates, so the click goes to the viewport and not to the
  // grid widget around it. The cell has to be scrolled into view for the click to land on it.
  void ClickCell(int row, int column) {
    const QRect rect = FGrid.visualRect(FGrid.model()->index(row, column));
    QTest::mouseClick(FGrid.viewport(), Qt::LeftButton, {}, rect.center());
  }

  // The order of these members matters. FScope is handed FDialogs and so comes after it, and the
  // grid comes last so that it is destroyed first, while its data source and the dataset still
  // exist.
  int FArgc = 0;
  TApplication FApp;
  TRecordingDialogService FDialogs;
  TScopedDialogService FScope;
  std::unique_ptr<TClientDataSet> FJobs;
  TDataSource FSource;
  TDBGrid FGrid;
};

TEST_F(DBGrid, ModelStaysConsistentThroughOpenMoveInsertPostDeleteAndClose) {
  GModelTestFailures.clear();
  // In Warning mode the tester only logs what it finds, so the handler collects the messages and
  // the last line turns them into a failure. The inner block ends the tester's life before the
  // previous handler comes back, so nothing it reports is lost.
  const QtMessageHandler previous = qInstallMessageHandler(CollectModelTestFailures);
  {
    QAbstractItemModelTester tester(FGrid.model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    FJobs->Last();
    FJobs->Insert();
    FJobs->FieldByName("JOBID")->SetAsInteger(9);
    FJobs->FieldByName("JOBNAME")->SetAsString("New");
    FJobs->FieldByName("DESCRIPTION")->SetAsString("Fresh");
    FJobs->Post();
    EXPECT_EQ(FGrid.model()->rowCount(), 6);
    FJobs->First();
    // Deleting the first record shifts every row below it, which the model has to announce
    // correctly: 5 rows plus the posted one make 6, and the delete brings them back to 5.
    FJobs->Delete();
    EXPECT_EQ(FGrid.model()->rowCount(), 5);
    FJobs->Append();
    FJobs->Cancel();
    FJobs->Close();
    EXPECT_EQ(FGrid.model()->rowCount(), 0);
    // With no defined columns the grid takes its columns from the dataset's fields, so a closed
    // dataset leaves none and creating it again brings back all four.
    EXPECT_EQ(FGrid.model()->columnCount(), 0);
    FJobs->CreateDataSet();
    EXPECT_EQ(FGrid.model()->columnCount(), 4);
  }
  qInstallMessageHandler(previous);
  EXPECT_TRUE(GModelTestFailures.isEmpty()) << GModelTestFailures.join("\n").toStdString();
}

TEST_F(DBGrid, ShowsEveryFieldByDisplayLabelOrTheDefinedColumnsWithTheirWidths) {
  EXPECT_EQ(Titles(), (QStringList{"ID", "Name", "Description", "CMD"}));
  EXPECT_EQ(Cell(1, 0), "2");
  EXPECT_EQ(Cell(1, 1), "Job 2");

  FGrid.SetColumns({{"JOBNAME", 232, ""}, {"DESCRIPTION", 355, ""}});
  EXPECT_EQ(Titles(), (QStringList{"Name", "Description"}));
  EXPECT_EQ(FGrid.columnWidth(0), 232);
  EXPECT_EQ(FGrid.columnWidth(1), 355);
  EXPECT_EQ(Cell(4, 1), "Does 5");

  FJobs->Close();  // defined columns stay, with no rows
  // A closed dataset has no field to give a display label, so the titles fall back to the field
  // names: "Name" becomes "JOBNAME".
  EXPECT_EQ(Titles(), (QStringList{"JOBNAME", "DESCRIPTION"}));
  EXPECT_EQ(FGrid.model()->rowCount(), 0);
}

TEST_F(DBGrid, SelectedRowAndCurrentRecordFollowEachOther) {
  FJobs->SetRecNo(3);
  EXPECT_EQ(FGrid.currentIndex().row(), 2);
  ClickCell(4, 1);
  EXPECT_EQ(FJobs->RecNo(), 5);
  EXPECT_EQ(FJobs->FieldByName("JOBNAME")->AsString(), "Job 5");
  // The key moves the view's current row from 4 to 3, and the dataset must follow from record 5 to
  // record 4.
  QTest::keyClick(FGrid.viewport(), Qt::Key_Up);
  EXPECT_EQ(FJobs->RecNo(), 4);
  FJobs->First();
  EXPECT_EQ(FGrid.currentIndex().row(), 0);
}

TEST_F(DBGrid, EditingACellEditsTheRecordAndMovingOnPostsIt) {
  FGrid.SetReadOnly(false);
  ClickCell(1, 1);
  const QModelIndex name = FGrid.model()->index(1, 1);
  ASSERT_TRUE(FGrid.model()->flags(name) & Qt::ItemIsEditable);
  // The row header shows the record's state: the arrow for the current record, "I" while it is
  // being edited, "*" for one being inserted, and nothing for other rows.
  EXPECT_EQ(FGrid.model()->headerData(1, Qt::Vertical, Qt::DisplayRole).toString(), "\u25B6");
  EXPECT_TRUE(FGrid.model()->setData(name, "Renamed"));
  EXPECT_EQ(FJobs->State(), TDataSetState::dsEdit);
  EXPECT_EQ(FGrid.model()->headerData(1, Qt::Vertical, Qt::DisplayRole).toString(), "I");
  EXPECT_EQ(FGrid.model()->headerData(2, Qt::Vertical, Qt::DisplayRole).toString(), "");
  EXPECT_EQ(Cell(1, 1), "Renamed");
  // The row counts as changed as soon as the value is set, before anything is posted.
  EXPECT_TRUE(FGrid.Model().RowChanged(1));
  EXPECT_FALSE(FGrid.Model().RowChanged(2));
  EXPECT_TRUE(name.data(Qt::BackgroundRole).isValid());

  // Clicking another row posts the pending edit before the move, so the dataset is back in browse
  // state on record 4. From here on cells are read through fresh indexes, since a post can reset
  // the rows and make the stored one stale.
  ClickCell(3, 1);
  EXPECT_EQ(FJobs->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(FJobs->RecNo(), 4);
  EXPECT_EQ(Cell(1, 1), "Renamed");
  // Going back and reading the field checks that the value reached the record itself and is not
  // just held by the model.
  FJobs->SetRecNo(2);
  EXPECT_EQ(FJobs->FieldByName("JOBNAME")->AsString(), "Renamed");
}

TEST_F(DBGrid, CurrentCellKeepsItsColumnWhenAPostResetsTheRows) {
  ClickCell(2, 2);
  FJobs->Edit();
  FJobs->FieldByName("DESCRIPTION")->SetAsString("Changed in code");
  FJobs->Post();
  // A model reset clears the view's current index, so the grid has to put back the column as well
  // as the row. The dataset only knows the record, which would give the row alone.
  EXPECT_EQ(FGrid.currentIndex(), FGrid.model()->index(2, 2));
}

TEST_F(DBGrid, BadCellValueIsShownAndLeavesTheFieldAlone) {
  FGrid.SetReadOnly(false);
  ClickCell(0, 0);
  // The conversion error must not leave setData: it is shown once in a box, the call returns false
  // and the field keeps its 1.
  EXPECT_FALSE(FGrid.model()->setData(FGrid.model()->index(0, 0), "abc"));
  ASSERT_EQ(FDialogs.Calls(TDialogKind::Exception).size(), 1u);
  EXPECT_EQ(FDialogs.Calls()[0].Text, "'abc' is not a valid integer value.");
  EXPECT_EQ(FJobs->FieldByName("JOBID")->AsInteger(), 1);
}

TEST_F(DBGrid, NumberCellRefusesOtherKeysAsTyped) {
  FGrid.activateWindow();
  // Qt reports a focus widget only while one of the program's windows is active, and the editor is
  // found through the focus below.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&FGrid, 10000));
  FGrid.SetReadOnly(false);
  // The first key opens the cell editor; the rest go to it.
  auto type = [&](const char* keys) {
    // Only the first key goes to the viewport. The editor it opens takes the focus, and the
    // remaining keys are sent there, starting at keys + 1. The result is null when no line edit
    // has the focus.
    QTest::keyClick(FGrid.viewport(), keys[0]);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    if (editor) QTest::keyClicks(editor, keys + 1);
    return editor;
  };
  ClickCell(0, 0);  // JOBID, an integer
  QLineEdit* editor = type("4x.2e");
  ASSERT_NE(editor, nullptr) << "typing opens the cell editor";
  // The integer cell drops x, the point and e as they are typed, so "4x.2e" leaves "42" and no
  // conversion error can follow.
  EXPECT_EQ(editor->text(), "42");
  QTest::keyClick(editor, Qt::Key_Return);  // the view commits it once events run
  EXPECT_TRUE(QTest::qWaitFor([&] { return FJobs->FieldByName("JOBID")->AsInteger() == 42; }, 10000));
  EXPECT_TRUE(FDialogs.Calls().empty());

  ClickCell(0, 1);  // JOBNAME takes any text
  editor = type("4x.2e");
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text(), "4x.2e");
}

TEST_F(DBGrid, ReadOnlyGridTakesNoEdits) {
  FGrid.SetReadOnly(true);
  const QModelIndex name = FGrid.model()->index(0, 1);
  EXPECT_FALSE(FGrid.model()->flags(name) & Qt::ItemIsEditable);
  // setData is called directly here, past the view, so the model itself has to refuse the write
  // and must not put the dataset into edit state.
  EXPECT_FALSE(FGrid.model()->setData(name, "x"));
  EXPECT_EQ(FJobs->State(), TDataSetState::dsBrowse);
}

TEST_F(DBGrid, MoveRefusedByThePendingRecordPutsTheSelectionBack) {
  FGrid.SetReadOnly(false);
  FJobs->Insert();  // required fields left empty
  FJobs->FieldByName("JOBCMD")->SetAsString("run");
  // The row is read back from the grid, so the test does not depend on where the dataset places an
  // inserted record.
  const int inserted = FGrid.currentIndex().row();
  EXPECT_EQ(FGrid.model()->headerData(inserted, Qt::Vertical, Qt::DisplayRole).toString(), "*");
  ClickCell(3, 1);
  ASSERT_EQ(FDialogs.Calls(TDialogKind::Exception).size(), 1u);
  EXPECT_EQ(FDialogs.Calls()[0].Text, "Field 'ID' must have a value.");
  EXPECT_EQ(FJobs->State(), TDataSetState::dsInsert);
  // The click had already moved the view to row 3 when the post failed, so the grid must return
  // the selection to the record that is still being inserted.
  EXPECT_EQ(FGrid.currentIndex().row(), inserted);
}

TEST(DBGridLifetime, DataSourceAndDataSetGoingFirstLeaveNothingDanglingInTheGrid) {
  TDBGrid grid;
  auto jobs = test::MakeJobs(2);
  auto source = std::make_unique<TDataSource>();
  source->SetDataSet(jobs.get());
  grid.SetDataSource(source.get());
  grid.show();
  source.reset();  // the grid is not told
  jobs.reset();
  EXPECT_EQ(grid.model()->index(0, 1).data().toString(), "");
  EXPECT_EQ(grid.model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "");
  // repaint draws at once, so a pointer kept to the destroyed source or dataset would be used
  // here, inside the test.
  grid.repaint();
}

TEST(DBGridLarge, MillionRowsOpenAndScrollReadingOnlyWhatIsOnScreen) {
  test::TComputedDataSet rows(1000000);
  TDataSource source;
  source.SetDataSet(&rows);
  TDBGrid grid;
  grid.SetDataSource(&source);
  grid.resize(400, 300);
  grid.show();
  rows.Open();
  // Layout and painting wait for the event loop, so events are run before counting; otherwise the
  // reads made for drawing would be missed. The limit of 2000 leaves room for the visible rows but
  // is far below one read per row.
  QCoreApplication::processEvents();
  EXPECT_EQ(grid.model()->rowCount(), 1000000);
  EXPECT_LT(rows.Reads(), 2000);

  // Counting starts again so that the second limit covers only the jump to the last record.
  rows.ResetReads();
  rows.Last();
  QCoreApplication::processEvents();
  EXPECT_EQ(grid.currentIndex().row(), 999999);
  EXPECT_EQ(grid.model()->index(999999, 1).data().toString(), "Row 1000000");
  EXPECT_LT(rows.Reads(), 2000);
}

// Every record with unapplied changes is marked, not only the current one, and the marks go
// when the changes are undone.
TEST(DBGridChangedRows, EveryChangedRowIsMarkedUntilTheChangesGo) {
  int argc = 0;
  TApplication app(argc, nullptr);
  auto jobs = test::MakeFetchedJobs(6);
  TDataSource source;
  source.SetDataSet(jobs.get());
  TDBGrid grid;
  grid.SetDataSource(&source);
  grid.show();
  // Returns the rows painted as changed, and on the way checks for each row that the painting
  // agrees with RowChanged.
  auto marked = [&grid] {
    std::vector<int> rows;
    for (int row = 0; row < grid.model()->rowCount(); ++row) {
      const bool painted = grid.model()->index(row, 1).data(Qt::BackgroundRole).isValid();
      EXPECT_EQ(painted, grid.Model().RowChanged(row)) << "row " << row;
      if (painted) rows.push_back(row);
    }
    return rows;
  };
  EXPECT_EQ(marked(), std::vector<int>{});
  for (int recNo : {2, 4}) {
    jobs->SetRecNo(recNo);
    jobs->Edit();
    jobs->FieldByName("JOBNAME")->SetAsString("Edited");
    jobs->Post();
  }
  jobs->Append();
  jobs->FieldByName("JOBID")->SetAsInteger(7);
  jobs->FieldByName("JOBNAME")->SetAsString("New");
  jobs->FieldByName("DESCRIPTION")->SetAsString("Fresh");
  jobs->Post();
  jobs->SetRecNo(1);
  jobs->Delete();  // the deleted record leaves the grid; the rows below move up
  EXPECT_EQ(grid.model()->rowCount(), 6);
  // Records 2 and 4 are rows 1 and 3, and the appended one is row 6. Deleting the first record
  // moves each up by one, giving 0, 2 and 5.
  EXPECT_EQ(marked(), (std::vector<int>{0, 2, 5}));

  jobs->SetRecNo(4);
  jobs->Edit();  // a pending edit of an unchanged record is marked too
  jobs->FieldByName("JOBCMD")->SetAsString("run");
  EXPECT_EQ(marked(), (std::vector<int>{0, 2, 3, 5}));
  // Cancel drops only the pending edit; CancelUpdates then undoes the posted edits, the insert and
  // the delete.
  jobs->Cancel();
  jobs->CancelUpdates();
  EXPECT_EQ(marked(), std::vector<int>{});
}

// Rows fit the font the grid ends up with, set before or after it is shown.
TEST(DBGridRows, RowHeightFollowsTheGridsFont) {
  int argc = 0;
  TApplication app(argc, nullptr);
  QWidget page;
  QFont large = page.font();
  large.setPixelSize(31);
  page.setFont(large);  // inherited by the grid after it is made
  TDBGrid grid(&page);
  page.show();
  // The 6 is the space the grid adds to the font's height, so a font 36 pixels high gives rows of
  // 42. Changing that space in the grid means changing it here too.
  EXPECT_EQ(grid.verticalHeader()->defaultSectionSize(), QFontMetrics(large).height() + 6);
  QFont small = large;
  small.setPixelSize(9);
  grid.setFont(small);
  EXPECT_EQ(grid.verticalHeader()->defaultSectionSize(), QFontMetrics(small).height() + 6);
}

// Columns nobody sized show their data and their title whole: a short code under a long
// title, names as long as the field holds, and a number.
TEST(DBGridWidths, UndefinedColumnsFitTheDisplayWidthAndTheTitle) {
  int argc = 0;
  TApplication app(argc, nullptr);
  TClientDataSet data;
  // The three fields are sized by different things: DEPT_NO holds 3 characters under a title of
  // 17, so the title decides; DEPARTMENT holds 25, more than its title or its one value; BUDGET
  // has no size and has to fit its number.
  data.FieldDefs().Add("DEPT_NO", ftString, 3, false);
  data.FieldDefs().Add("DEPARTMENT", ftString, 25, false);
  data.FieldDefs().Add("BUDGET", ftFloat, 0, false);
  data.CreateDataSet();
  data.FieldByName("DEPT_NO")->SetDisplayLabel("Department number");
  data.Append();
  data.FieldByName("DEPT_NO")->SetAsString("180");
  data.FieldByName("DEPARTMENT")->SetAsString("Sales and Marketing");
  data.FieldByName("BUDGET")->SetAsFloat(1234567.5);
  data.Post();
  TDataSource source;
  source.SetDataSet(&data);
  TDBGrid grid;
  grid.SetDataSource(&source);
  grid.resize(700, 300);
  grid.show();

  const QFontMetrics cells = grid.fontMetrics();
  const QFontMetrics titles = grid.horizontalHeader()->fontMetrics();
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    const QString title = grid.model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    const QString cell = grid.model()->index(0, c).data().toString();
    EXPECT_GE(grid.columnWidth(c), titles.horizontalAdvance(title) + 4);
    EXPECT_GE(grid.columnWidth(c), cells.horizontalAdvance(cell) + 4);
  }
  // Sized from the field, not from the one row there is: longer names fit as well.
  EXPECT_GE(grid.columnWidth(1), cells.horizontalAdvance(QString(25, QLatin1Char('0'))));
  EXPECT_LT(grid.columnWidth(0), grid.columnWidth(1));

  // A defined width stays; the column left undefined is fitted.
  grid.SetColumns({{"DEPARTMENT", 50, ""}, {"DEPT_NO", -1, ""}});
  // 50 pixels is kept although the field needs more, while the -1 asks for a fitted width. DEPT_NO
  // is now the second column, so its title is checked at index 1.
  EXPECT_EQ(grid.columnWidth(0), 50);
  EXPECT_GE(grid.columnWidth(1), titles.horizontalAdvance("Department number") + 4);
}

}  // namespace
}  // namespace ds

namespace ds {
namespace {

TEST(DBGridKeys, TabAndShiftTabLeaveTheGridWhileTheArrowsMoveWithinIt) {
  int argc = 0;
  TApplication app(argc, nullptr);
  QWidget window;
  // Tab order follows the order of creation, so the grid has to be made between the two buttons
  // for Tab and Shift+Tab to have somewhere to go on either side.
  auto* before = new QPushButton("before", &window);
  auto* grid = new TDBGrid(&window);
  auto* after = new QPushButton("after", &window);
  before->setGeometry(0, 0, 80, 30);
  grid->setGeometry(0, 40, 500, 200);
  after->setGeometry(0, 250, 80, 30);
  auto jobs = test::MakeFetchedJobs(5);
  TDataSource source;
  source.SetDataSet(jobs.get());
  grid->SetDataSource(&source);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 60000));
  for (const auto& [modifiers, leavesTo] : {std::pair{Qt::NoModifier, static_cast<QWidget*>(after)},
                                            std::pair{Qt::ShiftModifier, static_cast<QWidget*>(before)}}) {
    grid->setFocus(Qt::OtherFocusReason);
    // Starting at row 2, Down leads to row 3, which is record 4. This shows that the arrow keys
    // stay in the grid before Tab is tried.
    grid->setCurrentIndex(grid->model()->index(2, 1));
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(jobs->RecNo(), 4);
    EXPECT_EQ(QApplication::focusWidget(), grid);
    QTest::keyClick(grid, Qt::Key_Tab, modifiers);
    EXPECT_EQ(QApplication::focusWidget(), leavesTo);
    EXPECT_EQ(jobs->RecNo(), 4) << "leaving the grid does not move the record";
  }
  // The window was declared first and is destroyed last together with its grid, after the source
  // and the jobs, so the grid is unlinked from them here.
  grid->SetDataSource(nullptr);
}

}  // namespace
}  // namespace ds

namespace ds {
namespace {

void ClickTitle(TDBGrid& grid, int column) {
  QHeaderView* header = grid.horizontalHeader();
  // The middle of the title is clicked because a press near a section's edge would start resizing
  // the column.
  const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

// A grid over jobs as fetched, on screen, answering its boxes through the dialog service.
class DBGridUse : public ::testing::Test {
 protected:
  explicit DBGridUse(int rows = 5) : FApp(FArgc, nullptr), FScope(FDialogs), FJobs(test::MakeFetchedJobs(rows)) {
    FSource.SetDataSet(FJobs.get());
    FGrid.SetDataSource(&FSource);
    FGrid.resize(600, 300);
    FGrid.show();
    FGrid.setFocus();
  }
  // Unlinks the grid while the source and dataset still exist, before the members are destroyed.
  ~DBGridUse() override { FGrid.SetDataSource(nullptr); }
  QString Cell(int row, int column) const { return FGrid.model()->index(row, column).data().toString(); }
  void Find(const char* text) {
    // The answer is queued first because the search box asks for it during the key press.
    FDialogs.QueueInput(std::string(text));
    QTest::keyClick(&FGrid, Qt::Key_F, Qt::ControlModifier);
  }
  std::pair<int, int> At() const { return {FGrid.currentIndex().row(), FGrid.currentIndex().column()}; }

  int FArgc = 0;
  TApplication FApp;
  TRecordingDialogService FDialogs;
  TScopedDialogService FScope;
  std::unique_ptr<TClientDataSet> FJobs;
  TDataSource FSource;
  TDBGrid FGrid;
};

TEST_F(DBGridUse, TitleClicksOrderUpThenDownThenAsTheDatasetHasItShownByTheArrow) {
  FJobs->SetRecNo(3);
  QHeaderView* header = FGrid.horizontalHeader();
  struct TStep {
    QString FirstId;
    bool Arrow;
    Qt::SortOrder Order;
    int CurrentRow;
  };
  // Successive clicks on one title go from ascending to descending to the dataset's own order.
  // Record 3 is the middle one of five, so it is at row 2 whichever way they are sorted.
  const TStep steps[] = {{"1", true, Qt::AscendingOrder, 2}, {"5", true, Qt::DescendingOrder, 2}, {"1", false, Qt::AscendingOrder, 2}};
  for (const TStep& s : steps) {
    ClickTitle(FGrid, 0);
    EXPECT_EQ(Cell(0, 0), s.FirstId);
    EXPECT_EQ(header->isSortIndicatorShown(), s.Arrow);
    if (s.Arrow) {
      EXPECT_EQ(header->sortIndicatorSection(), 0);
      EXPECT_EQ(header->sortIndicatorOrder(), s.Order);
    }
    EXPECT_EQ(FJobs->FieldByName("JOBID")->AsInteger(), 3) << "the current record stays";
    EXPECT_EQ(FGrid.currentIndex().row(), s.CurrentRow);
  }
  ClickTitle(FGrid, 1);
  ClickTitle(FGrid, 1);
  EXPECT_EQ(Cell(0, 1), "Job 5");
  FJobs->Close();
  EXPECT_FALSE(header->isSortIndicatorShown()) << "a closed dataset has no order to show";
}

TEST_F(DBGridUse, CtrlShiftUpAndDownOrderByTheCurrentColumnAndTheSameKeysAgainGiveTheDatasetsOrder) {
  FJobs->SetRecNo(3);
  FGrid.setCurrentIndex(FGrid.model()->index(2, 1));
  QHeaderView* header = FGrid.horizontalHeader();
  struct TStep {
    Qt::Key Key;
    QString FirstName;  // the first row's JOBNAME
    bool Arrow;
    Qt::SortOrder Order;
  };
  // Each key asks for one direction, and pressing it again while that direction is in force
  // removes the order. The opposite key switches direction directly, as from the first step to the
  // second.
  const TStep steps[] = {{Qt::Key_Down, "Job 5", true, Qt::DescendingOrder},
                         {Qt::Key_Up, "Job 1", true, Qt::AscendingOrder},
                         {Qt::Key_Up, "Job 1", false, Qt::AscendingOrder},
                         {Qt::Key_Down, "Job 5", true, Qt::DescendingOrder},
                         {Qt::Key_Down, "Job 1", false, Qt::AscendingOrder}};
  for (const TStep& s : steps) {
    SCOPED_TRACE(Cell(0, 1).toStdString());
    QTest::keyClick(&FGrid, s.Key, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Cell(0, 1), s.FirstName);
    EXPECT_EQ(header->isSortIndicatorShown(), s.Arrow);
    if (s.Arrow) {
      EXPECT_EQ(header->sortIndicatorSection(), 1);
      EXPECT_EQ(header->sortIndicatorOrder(), s.Order);
    }
    EXPECT_EQ(FJobs->FieldByName("JOBID")->AsInteger(), 3) << "the current record stays";
    EXPECT_EQ(FGrid.currentIndex().column(), 1) << "and so does the column";
  }
  EXPECT_TRUE(FDialogs.Calls().empty());
}

TEST_F(DBGridUse, CtrlFFindsForwardAndF3OnShiftF3BackWrappingRoundAndSaysWhenNothingMatches) {
  FGrid.setCurrentIndex(FGrid.model()->index(1, 1));
  Find("does");
  // The search goes on from the current cell along the row: from row 1, column 1 the next cell
  // holding "does" is the description beside it.
  EXPECT_EQ(At(), std::make_pair(1, 2));
  EXPECT_EQ(FJobs->FieldByName("JOBID")->AsInteger(), 2);
  QTest::keyClick(&FGrid, Qt::Key_F3);
  EXPECT_EQ(At(), std::make_pair(2, 2));
  for (int row : {1, 0, 4}) {  // back, wrapping from the first row to the last
    QTest::keyClick(&FGrid, Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(At(), std::make_pair(row, 2));
  }
  Find("JOB 3");  // case ignored
  EXPECT_EQ(At(), std::make_pair(2, 1));
  Find("nowhere");
  EXPECT_EQ(At(), std::make_pair(2, 1));
  EXPECT_EQ(FDialogs.Calls(TDialogKind::Message).back().Text, "Cannot find \"nowhere\"");
  // One message in all means that the searches which wrapped round did so silently.
  EXPECT_EQ(FDialogs.Calls(TDialogKind::Message).size(), 1u);
}

TEST_F(DBGridUse, CtrlCCopiesTheSelectedCellsAsTabSeparatedLinesUnderTheirTitles) {
  FGrid.selectionModel()->select(QItemSelection(FGrid.model()->index(1, 0), FGrid.model()->index(2, 1)),
                                 QItemSelectionModel::ClearAndSelect);
  QTest::keyClick(&FGrid, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "ID\tName\n2\tJob 2\n3\tJob 3\n");
  // Sorted first: the copy follows what is shown.
  ClickTitle(FGrid, 0);
  ClickTitle(FGrid, 0);
  FGrid.selectionModel()->select(QItemSelection(FGrid.model()->index(0, 0), FGrid.model()->index(0, 3)),
                                 QItemSelectionModel::ClearAndSelect);
  QTest::keyClick(&FGrid, Qt::Key_C, Qt::ControlModifier);
  // The empty CMD cell still gets its tab, so every line has as many columns as the title line.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "ID\tName\tDescription\tCMD\n5\tJob 5\tDoes 5\t\n");
}

class DBGridUseLarge : public DBGridUse {
 protected:
  // Only the row count differs from the base fixture, so the same helpers and wiring are tried at
  // full size.
  DBGridUseLarge() : DBGridUse(100000) {}
};

TEST_F(DBGridUseLarge, AHundredThousandRowsSortFindAndCopy) {
  ClickTitle(FGrid, 1);
  ClickTitle(FGrid, 1);
  // Names compare as text, so "Job 99999" is above "Job 100000", and "Job 1" comes last because it
  // is the beginning of many others.
  EXPECT_EQ(Cell(0, 1), "Job 99999");  // text order, downwards
  EXPECT_EQ(Cell(99999, 1), "Job 1");
  FGrid.setCurrentIndex(FGrid.model()->index(0, 0));
  Find("Does 100000");
  EXPECT_EQ(FJobs->FieldByName("JOBID")->AsInteger(), 100000);
  const int row = FGrid.currentIndex().row();
  // The found row has one below it: downwards, "Job 100000" is followed by "Job 10000", so row + 1
  // stays within the grid.
  FGrid.selectionModel()->select(QItemSelection(FGrid.model()->index(row, 0), FGrid.model()->index(row + 1, 0)),
                                 QItemSelectionModel::ClearAndSelect);
  QTest::keyClick(&FGrid, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "ID\n100000\n" + Cell(row + 1, 0) + "\n");
}

}  // namespace
}  // namespace ds

// The reconcile-error form: its columns, boxes and offered actions for each kind of change
// with and without conflicting values, the actions it returns, and corrections written
// into the failed record.
#include <gtest/gtest.h>

#include <QRadioButton>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <memory>

#include "TestDataSets.h"
#include "platform/db/ReconcileDataSet.h"
#include "platform/db/ReconcileError.h"
#include "platform/ui/Application.h"
#include "platform/ui/ReconcileErrorDialog.h"
#include "platform/ui/ReconcileErrorForm.h"
#include "DialogCallPrinter.h"
#include "platform/ui/RecordingDialogService.h"

namespace ds {
namespace {

using enum TReconcileAction;
using TValues = std::vector<TVariant>;

// An empty variant is not the same as TVariant::Null(), which is a real value a field can hold. In
// the new values it means the field was not changed, in the current values that it has no
// conflict.
const TVariant U;  // not there

// An empty list means that side does not exist for the change: an insert has no old values and a
// delete no new ones, and the matching column is then left out of the grid.
struct TFormCase {
  const char* Name;
  TUpdateKind Kind;
  TValues Old, New, Cur;
  QStringList Columns;
  bool ConflictsBox;  // enabled and ticked
  bool ChangedBox;    // enabled
  bool RefreshMerge;  // offered
  int RowsShownAtOpen;
};

QStringList ColumnTitles(const QTableWidget& grid) {
  QStringList titles;
  for (int c = 0; c < grid.columnCount(); ++c) titles << grid.horizontalHeaderItem(c)->text();
  return titles;
}

// Counts the hidden flag of each row instead of what is on screen, so it also works on a form that
// was never shown.
int RowsShown(const QTableWidget& grid) {
  int shown = 0;
  for (int r = 0; r < grid.rowCount(); ++r) shown += grid.isRowHidden(r) ? 0 : 1;
  return shown;
}

// The order of the members matters. FScope takes FDialogs, so it is made after it and destroyed
// before it, and FApp exists before either of them and before a form is built.
class ReconcileErrorForm : public ::testing::Test {
 protected:
  ReconcileErrorForm() : FApp(FArgc, nullptr), FScope(FDialogs), FJobs(test::MakeJobs(1)) {}
  std::unique_ptr<TReconcileDataSet> Change(const TValues& old, const TValues& now, const TValues& cur) {
    auto change = std::make_unique<TReconcileDataSet>(*FJobs);
    change->SetChange(old, now, cur);
    return change;
  }
  // Just the name differs: "Job 1" became "Renamed" here and "Theirs" on the other side. That
  // conflict is needed by the tests that choose Merge or Refresh, which are not offered without
  // one.
  std::unique_ptr<TReconcileDataSet> Modification() {
    return Change({1, "Job 1", "Does 1", TVariant::Null()}, {U, "Renamed", U, U}, {U, "Theirs", U, U});
  }
  int FArgc = 0;
  TApplication FApp;
  TRecordingDialogService FDialogs;
  TScopedDialogService FScope;
  std::unique_ptr<TClientDataSet> FJobs;
  const EReconcileError FError{"Record changed by another user", ""};
};

TEST_F(ReconcileErrorForm, ColumnsBoxesAndActionsFollowTheKindOfChangeAndTheConflicts) {
  const TValues old = {1, "Job 1", "Does 1", TVariant::Null()};
  // The conflicts box starts ticked when there are conflicting values, and that sets the rows
  // shown at open. The conflicting insert has current values for ID, Name and Description but not
  // CMD, which gives 3; the conflicting delete has one for Description alone, which gives 1.
  // Without conflicts all 4 rows show.
  const TFormCase cases[] = {
      {"modify", TUpdateKind::ukModify, old, {U, "Renamed", U, U}, {},
       {"Field Name", "Modified Value", "Original Value"}, false, true, false, 4},
      {"modify, conflict", TUpdateKind::ukModify, old, {U, "Renamed", U, U}, {U, "Theirs", U, U},
       {"Field Name", "Modified Value", "Conflicting Value", "Original Value"}, true, true, true, 1},
      {"insert", TUpdateKind::ukInsert, {}, {7, "New", "Fresh", U}, {},
       {"Field Name", "Inserted Value"}, false, true, false, 4},
      {"insert, conflict", TUpdateKind::ukInsert, {}, {7, "New", "Fresh", U}, {7, "Old", "Stale", U},
       {"Field Name", "Inserted Value", "Conflicting Value"}, true, true, true, 3},
      {"delete", TUpdateKind::ukDelete, old, {}, {},
       {"Field Name", "Original Value"}, false, false, false, 4},
      {"delete, conflict", TUpdateKind::ukDelete, old, {}, {U, U, "Changed there", U},
       {"Field Name", "Original Value", "Conflicting Value"}, true, false, true, 1},
  };
  for (const TFormCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto change = Change(c.Old, c.New, c.Cur);
    ds::TReconcileErrorForm form(*change, c.Kind, FError);
    EXPECT_EQ(ColumnTitles(*form.Grid()), c.Columns);
    EXPECT_EQ(form.ConflictsOnlyBox()->isEnabled(), c.ConflictsBox);
    EXPECT_EQ(form.ConflictsOnlyBox()->isChecked(), c.ConflictsBox);
    EXPECT_EQ(form.ChangedOnlyBox()->isEnabled(), c.ChangedBox);
    EXPECT_FALSE(form.ChangedOnlyBox()->isChecked());
    for (TReconcileAction a : {raSkip, raCancel, raCorrect}) EXPECT_TRUE(form.Offers(a));
    EXPECT_EQ(form.Offers(raRefresh), c.RefreshMerge);
    EXPECT_EQ(form.Offers(raMerge), c.RefreshMerge);
    // Skip is preselected for each kind of change, so pressing OK at once leaves with raSkip.
    EXPECT_EQ(form.ChosenAction(), raSkip);
    EXPECT_EQ(RowsShown(*form.Grid()), c.RowsShownAtOpen);
    EXPECT_EQ(form.Grid()->item(1, 0)->text(), "Name");
    for (const QRadioButton* action : form.findChildren<QRadioButton*>())  // says what it does
      EXPECT_GT(action->toolTip().size(), 30) << action->text().toStdString();
  }
}

TEST_F(ReconcileErrorForm, ShowsCaptionKindMessageContextAndValues) {
  auto change = Modification();
  const EReconcileError error("Record changed by another user", "JOBID = 1");
  ds::TReconcileErrorForm form(*change, TUpdateKind::ukModify, error);
  EXPECT_EQ(form.windowTitle(), "Update Error - CDSJobs");
  EXPECT_EQ(form.findChild<QLabel*>("UpdateTypeCaption")->text(), "Update Type:");
  EXPECT_EQ(form.findChild<QLabel*>("UpdateType")->text(), "Modified");
  EXPECT_EQ(form.findChild<QLabel*>("ErrorMessageCaption")->text(), "Error Message:");
  // The error's second argument goes on a line of its own below the message. FError has an empty
  // one, so this test builds its own error.
  EXPECT_EQ(form.findChild<QLabel*>("ErrorMessage")->text(), "Record changed by another user\nJOBID = 1");
  const QTableWidget& grid = *form.Grid();
  // rows: ID, Name, Description, CMD; columns: name, modified, conflicting, original
  EXPECT_EQ(grid.item(0, 1)->text(), "<Unchanged>");
  EXPECT_EQ(grid.item(0, 3)->text(), "1");
  EXPECT_EQ(grid.item(1, 1)->text(), "Renamed");
  EXPECT_EQ(grid.item(1, 2)->text(), "Theirs");
  EXPECT_EQ(grid.item(1, 3)->text(), "Job 1");
  // Description has no current value, and the conflicting column marks that with the same words
  // the modified column uses for an untouched field.
  EXPECT_EQ(grid.item(2, 2)->text(), "<Unchanged>");
}

TEST_F(ReconcileErrorForm, BoxesHideRowsWithoutConflictingOrChangedValue) {
  // Rows 1 and 2 have a new value and row 2 alone has a conflicting one. So conflicts only shows
  // row 2, no box ticked shows all 4 rows, and changed only shows rows 1 and 2.
  auto change = Change({1, "Job 1", "Does 1", "cmd"}, {U, "Renamed", "Redone", U}, {U, U, "Theirs", U});
  ds::TReconcileErrorForm form(*change, TUpdateKind::ukModify, FError);
  QTableWidget& grid = *form.Grid();
  EXPECT_EQ(RowsShown(grid), 1);  // only Description has a conflicting value
  form.ConflictsOnlyBox()->click();
  EXPECT_EQ(RowsShown(grid), 4);
  form.ChangedOnlyBox()->click();
  EXPECT_EQ(RowsShown(grid), 2);
  EXPECT_TRUE(grid.isRowHidden(0));
  EXPECT_TRUE(grid.isRowHidden(3));
  // With both boxes ticked a row has to pass both tests, which leaves row 2. Passing either one
  // would show 2 rows.
  form.ConflictsOnlyBox()->click();
  EXPECT_EQ(RowsShown(grid), 1);
}

struct TAnswerCase {
  const char* Name;
  std::function<void(ds::TReconcileErrorForm&)> Answer;
  TReconcileAction Expected;
};

TEST_F(ReconcileErrorForm, OkReturnsTheChosenActionAndEveryWayOfCancellingReturnsAbort) {
  auto ok = [](ds::TReconcileErrorForm& f) { QTest::mouseClick(f.OkButton(), Qt::LeftButton); };
  // The returned lambda runs long after choose has returned, so it holds ok and the action by
  // value.
  auto choose = [ok](TReconcileAction a) {
    return [ok, a](ds::TReconcileErrorForm& f) {
      ASSERT_TRUE(f.ChooseAction(a));
      ok(f);
    };
  };
  const TAnswerCase cases[] = {
      {"OK at once", ok, raSkip},
      {"Cancel action", choose(raCancel), raCancel},
      {"Merge", choose(raMerge), raMerge},
      {"Refresh", choose(raRefresh), raRefresh},
      {"Correct unchanged", choose(raCorrect), raCorrect},
      {"Cancel button", [](ds::TReconcileErrorForm& f) { QTest::mouseClick(f.CancelButton(), Qt::LeftButton); }, raAbort},
      {"Esc", [](ds::TReconcileErrorForm& f) { QTest::keyClick(&f, Qt::Key_Escape); }, raAbort},
      {"close box", [](ds::TReconcileErrorForm& f) { f.close(); }, raAbort},
      {"Merge chosen, then Cancel", [](ds::TReconcileErrorForm& f) {
         // The chosen action must not leak out through Cancel: the result is raAbort, not raMerge.
         f.ChooseAction(raMerge);
         QTest::mouseClick(f.CancelButton(), Qt::LeftButton);
       }, raAbort},
  };
  // The seam is given no dialog service here; its calls reach FDialogs because FScope has put that
  // in place.
  TReconcileErrorDialog seam;
  for (const TAnswerCase& c : cases) {
    auto change = Modification();
    // The answer is queued before Execute, which runs it on the form it builds. Each case gets a
    // new change, so nothing carries over from the one before.
    FDialogs.QueueReconcileForm(c.Answer);
    EXPECT_EQ(seam.Execute(*change, FError, TUpdateKind::ukModify), c.Expected) << c.Name;
  }
  const std::vector<TDialogCall> calls = FDialogs.Calls();
  // One recorded call for each case shows that every Execute went through the service, and the
  // ASSERT guards the index below.
  ASSERT_EQ(calls.size(), std::size(cases));
  EXPECT_EQ(calls[0], (TDialogCall{TDialogKind::Reconcile, "Update Error - CDSJobs", "Record changed by another user"}));
}

TEST_F(ReconcileErrorForm, CorrectMakesChangedCellsEditableAndOkWritesThemIntoTheRecord) {
  auto change = Modification();
  ds::TReconcileErrorForm form(*change, TUpdateKind::ukModify, FError);
  form.show();
  QTableWidget& grid = *form.Grid();
  EXPECT_FALSE(grid.item(1, 1)->flags() & Qt::ItemIsEditable);
  form.ChooseAction(raCorrect);
  EXPECT_TRUE(grid.item(1, 1)->flags() & Qt::ItemIsEditable);
  EXPECT_FALSE(grid.item(1, 2)->flags() & Qt::ItemIsEditable);  // conflicting value
  EXPECT_FALSE(grid.item(1, 3)->flags() & Qt::ItemIsEditable);  // original value
  // Moving to another action makes the cells read-only again, so edits are possible only while
  // Correct is chosen.
  form.ChooseAction(raSkip);
  EXPECT_FALSE(grid.item(1, 1)->flags() & Qt::ItemIsEditable);

  form.ChooseAction(raCorrect);
  grid.item(1, 1)->setText("Fixed");
  // The ID was unchanged until now. Typing into its cell adds a new value, converted to the
  // field's type: the text "8" arrives as the integer 8.
  grid.item(0, 1)->setText("8");
  QTest::mouseClick(form.OkButton(), Qt::LeftButton);
  EXPECT_EQ(form.Action(), raCorrect);
  EXPECT_EQ(change->NewValues()[0], TVariant(8));
  EXPECT_EQ(change->NewValues()[1], TVariant("Fixed"));
  // The Description cell was not edited, so its "<Unchanged>" is not taken for a value and the
  // field stays empty.
  EXPECT_TRUE(change->NewValues()[2].IsEmpty());
}

TEST_F(ReconcileErrorForm, BadCorrectionIsShownKeepsTheFormOpenAndWritesNothing) {
  auto change = Modification();
  ds::TReconcileErrorForm form(*change, TUpdateKind::ukModify, FError);
  // The form has to be on screen first, or the check below that it is still visible would mean
  // nothing.
  form.show();
  form.ChooseAction(raCorrect);
  // A valid edit stands beside the bad one. The last check finds "Renamed" still in the record, so
  // one bad cell holds back the good one too.
  form.Grid()->item(1, 1)->setText("Fixed");
  form.Grid()->item(0, 1)->setText("eight");
  QTest::mouseClick(form.OkButton(), Qt::LeftButton);
  EXPECT_TRUE(form.isVisible());
  // OK did not go through, so the action still reads as if the form had been cancelled.
  EXPECT_EQ(form.Action(), raAbort);
  ASSERT_EQ(FDialogs.Calls(TDialogKind::Exception).size(), 1u);
  EXPECT_EQ(FDialogs.Calls()[0].Text, "'eight' is not a valid integer value.");
  EXPECT_EQ(change->NewValues()[1], TVariant("Renamed"));
}

}  // namespace
}  // namespace ds

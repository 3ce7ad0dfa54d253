// The navigator: which buttons are enabled in each state of the dataset, what the buttons
// do, delete asking first through the dialog service, and the visible set.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <memory>
#include <string>

#include "TestDataSets.h"
#include "platform/db/DataSource.h"
#include "platform/ui/Application.h"
#include "platform/ui/DBNavigator.h"
#include "platform/ui/RecordingDialogService.h"

namespace ds {
namespace {

using enum TNavigateBtn;

// Drives a real navigator over a three-record job dataset and checks it from both sides: either
// the dataset is put into a state and the buttons are read, or the buttons are clicked and the
// dataset is read. Every test starts from a fresh fixture whose dialogs go to a recording service,
// so confirmations and errors become queued answers and recorded calls. Button states are compared
// as one string of flags in enum order, which pins the whole row at once.
class DBNavigator : public ::testing::Test {
 protected:
  DBNavigator() : FApp(FArgc, nullptr), FScope(FDialogs), FJobs(test::MakeJobs(3)) {
    FSource.SetDataSet(FJobs.get());
    FNavigator.SetDataSource(&FSource);
    // isVisible() on a child is true only while its parent is shown, so the visible-set test
    // depends on this call.
    FNavigator.show();
  }
  // '1' for each enabled button, first to refresh.
  std::string Enabled() const {
    std::string flags;
    for (int i = 0; i < KNavigateBtnCount; ++i)
      flags += FNavigator.Button(static_cast<TNavigateBtn>(i))->isEnabled() ? '1' : '0';
    return flags;
  }
  void Click(TNavigateBtn button) { QTest::mouseClick(FNavigator.Button(button), Qt::LeftButton); }

  // Members are built in this order and destroyed in reverse: FArgc is set before FApp receives
  // it, FDialogs outlives the scope that installs it, and the navigator goes before the source and
  // dataset it points at.
  int FArgc = 0;
  TApplication FApp;
  TRecordingDialogService FDialogs;
  TScopedDialogService FScope;
  std::unique_ptr<TClientDataSet> FJobs;
  TDataSource FSource;
  ds::TDBNavigator FNavigator;
};

struct TStateCase {
  const char* Name;
  std::function<void(TClientDataSet&)> Arrange;
  const char* Enabled;  // first prior next last insert delete edit post cancel refresh
};

TEST_F(DBNavigator, ButtonsAreEnabledAsTheDatasetStateAllows) {
  const TStateCase cases[] = {
      {"closed", [](TClientDataSet& d) { d.Close(); }, "0000000000"},
      {"first record", [](TClientDataSet& d) { d.First(); }, "0011111001"},
      {"middle record", [](TClientDataSet& d) { d.First(); d.Next(); }, "1111111001"},
      {"last record", [](TClientDataSet& d) { d.Last(); }, "1100111001"},
      {"editing", [](TClientDataSet& d) { d.First(); d.Edit(); }, "0011110110"},
      {"inserting", [](TClientDataSet& d) { d.First(); d.Insert(); }, "0011110110"},
      {"appended record posted", [](TClientDataSet& d) {
         // After Post the expected flags keep next and last enabled ("1111111001"), while the case
         // that calls Last() expects them off ("1100111001").
         d.Append();
         d.FieldByName("JOBID")->SetAsInteger(4);
         d.FieldByName("JOBNAME")->SetAsString("Fourth");
         d.FieldByName("DESCRIPTION")->SetAsString("Last one");
         d.Post();
       }, "1111111001"},
      {"empty", [](TClientDataSet& d) { d.First(); while (!d.IsEmpty()) d.Delete(); }, "0000100001"},
  };
  for (const TStateCase& c : cases) {
    // A new dataset per case keeps deletions and open edits out of the next one. The assignment
    // destroys the old object, so the source has to be pointed at the new one.
    FJobs = test::MakeJobs(3);
    FSource.SetDataSet(FJobs.get());
    c.Arrange(*FJobs);
    QCoreApplication::processEvents();
    EXPECT_EQ(Enabled(), c.Enabled) << c.Name;
  }
}

TEST_F(DBNavigator, ButtonsMoveEditAndPostTheDataset) {
  Click(nbLast);
  EXPECT_EQ(FJobs->RecNo(), 3);
  EXPECT_EQ(Enabled(), "1100111001");
  Click(nbPrior);
  EXPECT_EQ(FJobs->RecNo(), 2);
  Click(nbFirst);
  EXPECT_EQ(FJobs->RecNo(), 1);
  Click(nbNext);
  EXPECT_EQ(FJobs->RecNo(), 2);
  Click(nbEdit);
  EXPECT_EQ(FJobs->State(), TDataSetState::dsEdit);
  FJobs->FieldByName("JOBNAME")->SetAsString("Edited");
  Click(nbPost);
  EXPECT_EQ(FJobs->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(FJobs->FieldByName("JOBNAME")->AsString(), "Edited");
  // Cancelling the insert must leave no trace: the count is still 3 afterwards.
  Click(nbInsert);
  EXPECT_EQ(FJobs->State(), TDataSetState::dsInsert);
  Click(nbCancel);
  EXPECT_EQ(FJobs->RecordCount(), 3);
  EXPECT_TRUE(FDialogs.Calls().empty());
}

TEST_F(DBNavigator, PostOfAnIncompleteRecordIsShownAndTheInsertStays) {
  // The inserted record has no values, so Post is refused; the dataset stays in insert state and
  // the flags match the "inserting" row of the state table.
  Click(nbInsert);
  Click(nbPost);
  ASSERT_EQ(FDialogs.Calls(TDialogKind::Exception).size(), 1u);
  EXPECT_EQ(FDialogs.Calls()[0].Text, "Field 'ID' must have a value.");
  EXPECT_EQ(FJobs->State(), TDataSetState::dsInsert);
  EXPECT_EQ(Enabled(), "0011110110");
}

TEST_F(DBNavigator, DeleteAsksFirstAndOnlyYesDeletes) {
  // Answers are used in order: the first click gets No and keeps 3 records, the second gets Yes
  // and leaves 2. Record 1 was current, so record 2 takes its place.
  FDialogs.QueueConfirm(false);
  FDialogs.QueueConfirm(true);
  Click(nbDelete);
  EXPECT_EQ(FJobs->RecordCount(), 3);
  Click(nbDelete);
  EXPECT_EQ(FJobs->RecordCount(), 2);
  EXPECT_EQ(FJobs->FieldByName("JOBID")->AsInteger(), 2);
  const std::vector<TDialogCall> asked = FDialogs.Calls(TDialogKind::ConfirmDelete);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].Text, "Delete record?");

  // With confirmation off the third click deletes straight away, from 2 records to 1, and the
  // number of recorded questions stays at 2.
  FNavigator.SetConfirmDelete(false);
  Click(nbDelete);
  EXPECT_EQ(FJobs->RecordCount(), 1);
  EXPECT_EQ(FDialogs.Calls(TDialogKind::ConfirmDelete).size(), 2u);
}

TEST_F(DBNavigator, VisibleButtonsAreTheChosenOnes) {
  FNavigator.SetVisibleButtons({nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbPost, nbCancel, nbRefresh});
  for (int i = 0; i < KNavigateBtnCount; ++i) {
    const auto button = static_cast<TNavigateBtn>(i);
    // Checks the navigator's own answer and the real widget state separately, so the two cannot
    // drift apart.
    EXPECT_EQ(FNavigator.ButtonVisible(button), button != nbEdit) << i;
    EXPECT_EQ(FNavigator.Button(button)->isVisible(), button != nbEdit) << i;
  }
}

}  // namespace
}  // namespace ds

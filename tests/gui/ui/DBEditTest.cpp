// The data-aware edit box: shows the current record, follows scrolls, typing starts an edit
// whose text reaches the field by the time the record is posted, Esc and Cancel restore.
#include <gtest/gtest.h>

#include <QTest>
#include <memory>

#include "TestDataSets.h"
#include "platform/db/DataSource.h"
#include "platform/ui/Application.h"
#include "platform/ui/DBEdit.h"
#include "platform/ui/RecordingDialogService.h"

namespace ds {
namespace {

class DBEdit : public ::testing::Test {
 protected:
  DBEdit() : FApp(FArgc, nullptr), FScope(FDialogs), FJobs(test::MakeJobs(3)) {
    FSource.SetDataSet(FJobs.get());
    FName.setParent(&FForm);
    FId.setParent(&FForm);
    FId.move(0, 30);
    FName.SetDataSource(&FSource);
    FName.SetDataField("JOBNAME");
    FId.SetDataSource(&FSource);
    FId.setProperty("dataField", "JOBID");  // as a form file sets it
    FForm.show();
    FForm.activateWindow();
  }
  int FArgc = 0;
  TApplication FApp;
  TRecordingDialogService FDialogs;
  TScopedDialogService FScope;
  std::unique_ptr<TClientDataSet> FJobs;
  TDataSource FSource;
  QWidget FForm;
  ds::TDBEdit FName;
  ds::TDBEdit FId;
};

TEST_F(DBEdit, ShowsTheCurrentRecordAndFollowsScrollsAndClose) {
  EXPECT_EQ(FName.text(), "Job 1");
  EXPECT_EQ(FId.text(), "1");
  EXPECT_EQ(FName.maxLength(), 150);  // JOBNAME's size
  EXPECT_EQ(FId.maxLength(), 32767);
  FJobs->Next();
  EXPECT_EQ(FName.text(), "Job 2");
  FJobs->Last();
  EXPECT_EQ(FId.text(), "3");
  FJobs->Close();
  EXPECT_EQ(FName.text(), "");
  EXPECT_TRUE(FName.isReadOnly());
  FJobs->CreateDataSet();
  EXPECT_FALSE(FName.isReadOnly());
  FJobs->Append();
  FJobs->FieldByName("JOBNAME")->SetAsString("Fresh");
  EXPECT_EQ(FName.text(), "Fresh");
}

TEST_F(DBEdit, TypingStartsAnEditAndPostWritesTheText) {
  FName.setFocus();
  FName.selectAll();
  QTest::keyClicks(&FName, "Backup");
  EXPECT_EQ(FJobs->State(), TDataSetState::dsEdit);
  EXPECT_EQ(FName.text(), "Backup");
  FJobs->Post();
  EXPECT_EQ(FJobs->FieldByName("JOBNAME")->AsString(), "Backup");
  EXPECT_EQ(FName.text(), "Backup");
  FJobs->Next();
  FJobs->Prior();
  EXPECT_EQ(FName.text(), "Backup");
}

TEST_F(DBEdit, EnterWritesTheFieldAndABadNumberIsShownWithTheTextKept) {
  FId.selectAll();
  QTest::keyClicks(&FId, "42");
  QTest::keyClick(&FId, Qt::Key_Return);
  EXPECT_EQ(FJobs->FieldByName("JOBID")->AsInteger(), 42);

  FId.selectAll();
  QTest::keyClicks(&FId, "4x");
  QTest::keyClick(&FId, Qt::Key_Return);
  ASSERT_EQ(FDialogs.Calls(TDialogKind::Exception).size(), 1u);
  EXPECT_EQ(FDialogs.Calls()[0].Text, "'4x' is not a valid integer value.");
  EXPECT_EQ(FId.text(), "4x");
  EXPECT_EQ(FJobs->FieldByName("JOBID")->AsInteger(), 42);
}

TEST_F(DBEdit, EscAndCancelBringBackTheStoredValue) {
  FName.selectAll();
  QTest::keyClicks(&FName, "Typo");
  QTest::keyClick(&FName, Qt::Key_Escape);
  EXPECT_EQ(FName.text(), "Job 1");

  QTest::keyClicks(&FName, "X");
  FJobs->Cancel();
  EXPECT_EQ(FJobs->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(FName.text(), "Job 1");
  EXPECT_EQ(FJobs->FieldByName("JOBNAME")->AsString(), "Job 1");
}

TEST_F(DBEdit, RequiredFieldMissingAtPostFocusesItsBox) {
  FName.setFocus();
  FJobs->Insert();
  EXPECT_THROW(FJobs->Post(), EDatabaseError);
  EXPECT_EQ(FForm.focusWidget(), &FId);
}

}  // namespace
}  // namespace ds

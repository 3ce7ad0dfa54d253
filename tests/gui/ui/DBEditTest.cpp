// The data-aware edit box: shows the current record, follows scrolls, typing starts an edit
// whose text reaches the field by the time the record is posted, Esc and Cancel restore.
#include <gtest/gtest.h>

#include <QTest>
#include <memory>

#include "TestDataSets.h"
#include "platform/db/DataSource.h"
#include "platform/ui/Application.h"
#include "platform/sys/FormatSettings.h"
#include "platform/ui/DBEdit.h"
#include "platform/db/Field.h"
#include "platform/ui/RecordingDialogService.h"

namespace ds {
namespace {

// The fixture joins a dataset of three records through a TDataSource to two edit boxes on one
// form, one on a text field and one on a number field. Tests work from both ends, with keys typed
// into a box or calls on the dataset, and compare the box's text, the field's value and the
// dataset's state. Typing puts the dataset into edit state; Return or Post carries the text to the
// field, Escape or Cancel drops it. The number keys are tested apart, on a dataset with one field
// of each kind and a comma as decimal separator.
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
  // Declared before the boxes, which are its children. They are destroyed first and take
  // themselves off the form; in the other order the form would delete members it does not own.
  QWidget FForm;
  ds::TDBEdit FName;
  ds::TDBEdit FId;
};

TEST_F(DBEdit, ShowsTheCurrentRecordAndFollowsScrollsAndClose) {
  EXPECT_EQ(FName.text(), "Job 1");
  EXPECT_EQ(FId.text(), "1");
  EXPECT_EQ(FName.maxLength(), 150);  // JOBNAME's size
  // QLineEdit's own default, since a number field sets no length limit.
  EXPECT_EQ(FId.maxLength(), 32767);
  FJobs->Next();
  EXPECT_EQ(FName.text(), "Job 2");
  FJobs->Last();
  EXPECT_EQ(FId.text(), "3");
  FJobs->Close();
  EXPECT_EQ(FName.text(), "");
  // With no open dataset there is nothing to edit, so the box is empty and locked until
  // CreateDataSet opens it again.
  EXPECT_TRUE(FName.isReadOnly());
  FJobs->CreateDataSet();
  EXPECT_FALSE(FName.isReadOnly());
  FJobs->Append();
  FJobs->FieldByName("JOBNAME")->SetAsString("Fresh");
  // A value set in code shows at once, before any Post.
  EXPECT_EQ(FName.text(), "Fresh");
}

TEST_F(DBEdit, TypingStartsAnEditAndPostWritesTheText) {
  FName.setFocus();
  FName.selectAll();
  QTest::keyClicks(&FName, "Backup");
  EXPECT_EQ(FJobs->State(), TDataSetState::dsEdit);
  EXPECT_EQ(FName.text(), "Backup");
  // Focus is still in the box and Return was not pressed, so the post itself has to fetch the
  // typed text.
  FJobs->Post();
  EXPECT_EQ(FJobs->FieldByName("JOBNAME")->AsString(), "Backup");
  EXPECT_EQ(FName.text(), "Backup");
  // Moving away and back makes the box read the record again, which shows that the text was stored
  // and not merely left standing.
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
  QTest::keyClicks(&FId, "-");  // a sign alone gets past the keys, not the conversion
  QTest::keyClick(&FId, Qt::Key_Return);
  // Stops the test if nothing was recorded, as the next line reads the first entry.
  ASSERT_EQ(FDialogs.Calls(TDialogKind::Exception).size(), 1u);
  EXPECT_EQ(FDialogs.Calls()[0].Text, "'-' is not a valid integer value.");
  // The bad text stays for the user to correct, while the field keeps the 42 written before.
  EXPECT_EQ(FId.text(), "-");
  EXPECT_EQ(FJobs->FieldByName("JOBID")->AsInteger(), 42);
}

struct TKeysCase {
  const char* Field;
  const char* Typed;
  const char* Shown;
};

TEST(DBEditNumbers, KeysANumberFieldCannotHoldAreRefusedAsTyped) {
  TRecordingDialogService dialogs;
  TScopedDialogService scope(dialogs);
  const TFormatSettings saved = TFormatSettings::Default();
  TFormatSettings comma = saved;
  comma.DecimalSeparator = ',';
  TFormatSettings::SetDefault(comma);
  // The format settings are shared by the whole program, so the destructor puts them back however
  // the test is left. saved is declared earlier and outlives the reference to it.
  struct TRestore {
    const TFormatSettings& Saved;
    ~TRestore() { TFormatSettings::SetDefault(Saved); }
  } restore{saved};

  TClientDataSet data;
  data.FieldDefs().Add("COUNT", ftInteger, 0, false);
  data.FieldDefs().Add("BIG", ftLargeint, 0, false);
  data.FieldDefs().Add("AMOUNT", ftFloat, 0, false);
  data.FieldDefs().Add("NAME", ftString, 20, false);
  data.CreateDataSet();
  // One posted record, so there is something for the typed keys to edit.
  data.Append();
  data.Post();
  TDataSource source;
  source.SetDataSet(&data);
  QWidget form;
  ds::TDBEdit edit(&form);
  edit.SetDataSource(&source);
  form.show();

  // A key is judged by the text already in the box. Signs are taken only at the start or, in a
  // float, right after the exponent letter: "1-2+3" leaves "123", "-1,5e+3" stays whole. A second
  // separator or exponent is dropped, so "1,2,3" becomes "1,23" and "2e3e4" becomes "2e34". Text
  // fields take all keys.
  const TKeysCase cases[] = {
      {"COUNT", "-12a3,5e4", "-12354"},
      {"COUNT", "+7", "+7"},
      {"COUNT", "1-2+3", "123"},
      {"COUNT", "--", "-"},
      {"BIG", "9 000x", "9000"},
      {"AMOUNT", "-1,5e+3x", "-1,5e+3"},
      {"AMOUNT", "1.5", "15"},  // the point is not this locale's separator
      {"AMOUNT", "1,2,3", "1,23"},
      {"AMOUNT", "e5E", "5E"},  // no exponent before a digit
      {"AMOUNT", "2e3e4", "2e34"},
      {"NAME", "a-1,e.", "a-1,e."},
  };
  for (const TKeysCase& c : cases) {
    SCOPED_TRACE(std::string(c.Field) + " <- " + c.Typed);
    edit.SetDataField(c.Field);
    // Empties what the newly chosen field put in the box, so the keys start from nothing.
    edit.clear();
    QTest::keyClicks(&edit, c.Typed);
    EXPECT_EQ(edit.text().toStdString(), c.Shown);
  }

  // A refused key does not start an edit.
  data.Cancel();
  edit.SetDataField("COUNT");
  QTest::keyClicks(&edit, "x");
  // The Cancel above ended the edit left over from the table, so an accepted key would show here
  // as dsEdit.
  EXPECT_EQ(data.State(), TDataSetState::dsBrowse);
  // The separator typed is the one the field reads.
  edit.SetDataField("AMOUNT");
  edit.selectAll();
  QTest::keyClicks(&edit, "2,5");
  data.Post();
  EXPECT_DOUBLE_EQ(data.FieldByName("AMOUNT")->AsFloat(), 2.5);
  EXPECT_TRUE(dialogs.Calls().empty());
}

TEST_F(DBEdit, EscAndCancelBringBackTheStoredValue) {
  FName.selectAll();
  QTest::keyClicks(&FName, "Typo");
  QTest::keyClick(&FName, Qt::Key_Escape);
  EXPECT_EQ(FName.text(), "Job 1");

  QTest::keyClicks(&FName, "X");
  // Cancelled on the dataset this time, not by a key in the box; the box has to follow.
  FJobs->Cancel();
  EXPECT_EQ(FJobs->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(FName.text(), "Job 1");
  EXPECT_EQ(FJobs->FieldByName("JOBNAME")->AsString(), "Job 1");
}

TEST_F(DBEdit, RequiredFieldMissingAtPostFocusesItsBox) {
  // Focus starts in the other box, so the failed post must really move it.
  FName.setFocus();
  FJobs->Insert();
  EXPECT_THROW(FJobs->Post(), EDatabaseError);
  // Asks the form and not the application, so the result does not depend on the window being
  // active.
  EXPECT_EQ(FForm.focusWidget(), &FId);
}

}  // namespace
}  // namespace ds

// The cursor, states, editing and notifications of a dataset, on an in-memory one.
#include <gtest/gtest.h>

#include <functional>

#include "JobsFixture.h"
#include "platform/db/DataSource.h"

namespace ds::test {
namespace {

// Drives a client dataset through navigation, editing, posting and closing, and watches what it
// reports to attached controls. The fixture opens an empty in-memory dataset with the jobs fields,
// and each test adds the records it needs. Notifications travel from the dataset through a data
// source to a link that only counts them, so tests can assert how many arrive per operation.
// Counts build up from the moment the link is attached, which is why they are reset before each
// step that is measured.
struct TCountingLink : TDataLink {
  int Active = 0, Changed = 0, Scrolled = 0, Records = 0, Editing = 0, Focus = 0, Update = 0;
  TField* LastField = nullptr;
  void ActiveChanged() override { ++Active; }
  void DataSetChanged() override { ++Changed; }
  void DataSetScrolled(int) override { ++Scrolled; }
  void RecordChanged(TField* f) override { ++Records; LastField = f; }
  void EditingChanged() override { ++Editing; }
  void FocusControl(TField* f) override { ++Focus; LastField = f; }
  void UpdateData() override { ++Update; }
  // Focus requests and requests to write pending edits are left out, so this covers only notices
  // that something has changed.
  int Total() const { return Active + Changed + Scrolled + Records + Editing; }
  void Reset() { Active = Changed = Scrolled = Records = Editing = Focus = Update = 0; }
};

class MemoryDataSetTest : public ::testing::Test {
 protected:
  // The fields have to exist before CreateDataSet, which builds the storage from them and leaves
  // the dataset open.
  void SetUp() override {
    Jobs.SetName("CDSJobs");
    AddJobsFields(Jobs);
    Jobs.CreateDataSet();
  }
  // Fills in the three required fields, since Post would otherwise fail, and leaves the cursor on
  // the new record.
  void AddJob(int id, const std::string& name) {
    Jobs.Append();
    Jobs.FieldByName("JOBID")->SetAsInteger(id);
    Jobs.FieldByName("JOBNAME")->SetAsString(name);
    Jobs.FieldByName("DESCRIPTION")->SetAsString("d" + name);
    Jobs.Post();
  }
  TClientDataSet Jobs;
};

TEST_F(MemoryDataSetTest, NavigatesWithEofBofAndRecNo) {
  EXPECT_TRUE(Jobs.Active());
  EXPECT_TRUE(Jobs.IsEmpty());
  EXPECT_TRUE(Jobs.Eof());
  EXPECT_TRUE(Jobs.Bof());
  for (int i = 1; i <= 3; ++i) AddJob(i, "j" + std::to_string(i));
  EXPECT_EQ(Jobs.RecordCount(), 3);
  Jobs.First();
  EXPECT_TRUE(Jobs.Bof());
  EXPECT_FALSE(Jobs.Eof());
  std::vector<int> seen;
  while (!Jobs.Eof()) {
    seen.push_back(Jobs.FieldByName("JOBID")->AsInteger());
    Jobs.Next();
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Jobs.RecNo(), 3);  // Next at the end stays on the last record
  // Two steps back go from record 3 to 2 to 1. Bof stays false on arrival and turns true only when
  // a further Prior finds nothing before the first record.
  Jobs.Prior();
  Jobs.Prior();
  EXPECT_EQ(Jobs.RecNo(), 1);
  EXPECT_FALSE(Jobs.Bof());
  Jobs.Prior();
  EXPECT_TRUE(Jobs.Bof());
  Jobs.SetRecNo(2);
  EXPECT_EQ(Jobs.FieldByName("JOBNAME")->AsString(), "j2");
  // Reads the name from record 3 while the cursor stands on record 2. Records count from 1 and
  // fields from 0.
  EXPECT_EQ(Jobs.RecordValue(3, 1), TVariant("j3"));
}

TEST_F(MemoryDataSetTest, InsertGoesBeforeTheCurrentRecordAndCancelLeavesNothing) {
  AddJob(1, "a");
  AddJob(3, "c");
  Jobs.First();
  Jobs.Next();
  Jobs.Insert();
  EXPECT_EQ(Jobs.State(), TDataSetState::dsInsert);
  // The pending record already counts: two posted plus one being inserted makes three, and Cancel
  // brings it back to two.
  EXPECT_EQ(Jobs.RecordCount(), 3);
  EXPECT_TRUE(Jobs.FieldByName("JOBID")->IsNull());
  Jobs.Cancel();
  EXPECT_EQ(Jobs.RecordCount(), 2);
  EXPECT_EQ(Jobs.State(), TDataSetState::dsBrowse);
  // Cancel has put the cursor back on record c, so this second insert again lands between a and c.
  Jobs.Insert();
  Jobs.FieldByName("JOBID")->SetAsInteger(2);
  Jobs.FieldByName("JOBNAME")->SetAsString("b");
  Jobs.FieldByName("DESCRIPTION")->SetAsString("db");
  Jobs.Post();
  std::vector<std::string> names;
  for (Jobs.First(); !Jobs.Eof(); Jobs.Next()) names.push_back(Jobs.FieldByName("JOBNAME")->AsString());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(MemoryDataSetTest, EditPostCancelAndDelete) {
  AddJob(1, "a");
  AddJob(2, "b");
  Jobs.First();
  Jobs.Edit();
  Jobs.FieldByName("JOBNAME")->SetAsString("changed");
  Jobs.Cancel();
  EXPECT_EQ(Jobs.FieldByName("JOBNAME")->AsString(), "a");
  Jobs.Edit();
  Jobs.FieldByName("JOBNAME")->SetAsString("changed");
  EXPECT_TRUE(Jobs.FieldByName("JOBNAME")->OldValue().IsNull());  // a record inserted here has no old value
  Jobs.Post();
  EXPECT_EQ(Jobs.FieldByName("JOBNAME")->AsString(), "changed");
  EXPECT_EQ(Jobs.UpdateStatus(), TUpdateStatus::usInserted);
  // The cursor moves on to the record that followed the deleted one, so JOBID reads 2 straight
  // afterwards.
  Jobs.Delete();
  EXPECT_EQ(Jobs.RecordCount(), 1);
  EXPECT_EQ(Jobs.FieldByName("JOBID")->AsInteger(), 2);
  EXPECT_THROW(Jobs.FieldByName("JOBNAME")->SetAsString("x"), EDatabaseError);  // browse state
  Jobs.Delete();
  EXPECT_TRUE(Jobs.IsEmpty());
  EXPECT_THROW(Jobs.Delete(), EDatabaseError);
}

TEST_F(MemoryDataSetTest, RequiredFieldErrorNamesTheFirstMissingLabelAndAsksForFocus) {
  TDataSource source;
  source.SetDataSet(&Jobs);
  TCountingLink link;
  link.SetDataSource(&source);
  TField* missing = nullptr;
  // Records which field the dataset reports, to be compared with the one the link is asked to
  // focus.
  Jobs.OnRequiredFieldMissing = [&](TDataSet&, TField& f) { missing = &f; };
  struct Case { std::function<void()> fill; const char* message; const char* field; };
  // Each case fills one more field than the one before, so the error has to move on to the next
  // required field in order.
  const Case cases[] = {
      {[] {}, "Field 'ID' must have a value", "JOBID"},
      {[this] { Jobs.FieldByName("JOBID")->SetAsInteger(1); }, "Field 'Name' must have a value", "JOBNAME"},
      {[this] {
         Jobs.FieldByName("JOBID")->SetAsInteger(1);
         Jobs.FieldByName("JOBNAME")->SetAsString("n");
       },
       "Field 'Description' must have a value", "DESCRIPTION"},
  };
  for (const Case& c : cases) {
    Jobs.Append();
    c.fill();
    try {
      Jobs.Post();
      FAIL() << c.message;
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // A failed Post keeps the record in insert state so that the user can complete it. The Cancel
    // below discards it before the next case appends.
    EXPECT_EQ(Jobs.State(), TDataSetState::dsInsert);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->FieldName(), c.field);
    EXPECT_EQ(link.LastField, missing);
    Jobs.Cancel();
  }
  EXPECT_EQ(link.Focus, 3);
  EXPECT_TRUE(Jobs.IsEmpty());
}

TEST_F(MemoryDataSetTest, OperationsOnAClosedDatasetNameIt) {
  Jobs.Close();
  // Covers moving, editing and applying, because each of them must refuse with the same message,
  // prefixed with the dataset's name.
  const std::function<void()> ops[] = {
      [this] { Jobs.First(); }, [this] { Jobs.Next(); },   [this] { Jobs.Last(); },
      [this] { Jobs.Edit(); },  [this] { Jobs.Append(); }, [this] { Jobs.Insert(); },
      [this] { Jobs.Post(); },  [this] { Jobs.Delete(); }, [this] { Jobs.Refresh(); },
      [this] { Jobs.ApplyUpdates(-1); },
  };
  for (const auto& op : ops) {
    try {
      op();
      // Unlike FAIL, this does not return from the test, so the remaining operations are still
      // tried.
      ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), "CDSJobs: Cannot perform this operation on a closed dataset");
    }
  }
  // Plain queries do not raise on a closed dataset. They answer zero or null.
  EXPECT_EQ(Jobs.ChangeCount(), 0);
  EXPECT_EQ(Jobs.RecordCount(), 0);
  EXPECT_TRUE(Jobs.FieldByName("JOBID")->IsNull());
}

TEST_F(MemoryDataSetTest, NotificationsArePerOperationNotPerRow) {
  TDataSource source;
  source.SetDataSet(&Jobs);
  TCountingLink link;
  link.SetDataSource(&source);
  // Attaching the link may itself have been notified, so the counts start again from here.
  link.Reset();
  // Everything up to EnableControls is held back, so a thousand appends and posts reach the link
  // as a single DataSetChanged.
  Jobs.DisableControls();
  for (int i = 0; i < 1000; ++i) AddJob(i, "n");
  Jobs.EnableControls();
  EXPECT_EQ(link.Changed, 1);
  EXPECT_EQ(link.Total(), 1);

  link.Reset();
  Jobs.First();
  Jobs.Next();
  EXPECT_EQ(link.Scrolled, 2);
  EXPECT_EQ(link.Changed, 0);

  link.Reset();
  Jobs.Edit();
  Jobs.FieldByName("JOBNAME")->SetAsString("x");
  // Entering edit state gives one notice and the Post below gives the second. The field assignment
  // shows up separately, as one record change.
  EXPECT_EQ(link.Editing, 1);
  EXPECT_EQ(link.Records, 1);
  EXPECT_EQ(link.LastField, Jobs.FieldByName("JOBNAME"));
  Jobs.Post();
  EXPECT_EQ(link.Editing, 2);
  EXPECT_GE(link.Update, 1);  // controls were asked to write pending edits before the post

  link.Reset();
  Jobs.Close();
  EXPECT_EQ(link.Active, 1);
  // Closing is reported as one ActiveChanged and nothing else, with no extra notice for the rows
  // that disappear.
  EXPECT_EQ(link.Total(), 1);
  EXPECT_EQ(source.State(), TDataSetState::dsInactive);
}

TEST_F(MemoryDataSetTest, CheckBrowseModePostsModifiedAndCancelsUntouchedRecords) {
  AddJob(1, "a");
  Jobs.Append();  // navigator's insert: an empty new record
  Jobs.First();   // moving away cancels it
  EXPECT_EQ(Jobs.RecordCount(), 1);
  Jobs.Edit();
  Jobs.FieldByName("JOBNAME")->SetAsString("b");
  Jobs.Last();  // moving away posts it
  EXPECT_EQ(Jobs.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Jobs.FieldByName("JOBNAME")->AsString(), "b");
}

TEST_F(MemoryDataSetTest, CloseDropsRowsAndAnInMemoryDatasetCannotReopenWithoutData) {
  AddJob(1, "a");
  EXPECT_EQ(Jobs.ChangeCount(), 1);
  Jobs.Close();
  EXPECT_EQ(Jobs.ChangeCount(), 0);
  // There is no provider to fetch from and the rows went with Close, so Open has nothing to load.
  // CreateDataSet is the way to start again, empty.
  EXPECT_THROW(Jobs.Open(), EDatabaseError);
  Jobs.CreateDataSet();
  EXPECT_TRUE(Jobs.IsEmpty());
}

TEST(DataSetWithoutFieldsTest, FieldByNameNamesTheMissingField) {
  TClientDataSet ds;
  ds.FieldDefs().Add("A", ftInteger);
  ds.CreateDataSet();
  try {
    ds.FieldByName("B");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'B' not found");
  }
  // With neither fields nor definitions there is no structure to create, so this must raise
  // instead of opening a dataset without columns.
  TClientDataSet none;
  EXPECT_THROW(none.CreateDataSet(), EDatabaseError);
}

}  // namespace
}  // namespace ds::test

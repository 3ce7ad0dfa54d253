// Ordering a client dataset's view by one field: only what is shown moves.
#include <gtest/gtest.h>

#include "JobsFixture.h"

namespace ds::test {
namespace {

class ViewOrderTest : public JobsTest {
 protected:
  // Reads the names by position, counted from 1, without stepping the cursor, so a later check of
  // the current record tests SetViewOrder alone.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (int r = 1; r <= Jobs.RecordCount(); ++r) names.push_back(Jobs.RecordValue(r, 1).AsString());
    return names;
  }
};

TEST_F(ViewOrderTest, EitherWayAndBackTheCurrentRecordAndTheChangesStay) {
  Jobs.Open();
  GoToJob(2);
  Jobs.Edit();
  Jobs.FieldByName("DESCRIPTION")->SetAsString("Send all reports");
  Jobs.Post();
  struct TCase {
    int Field;
    bool Descending;
    std::vector<std::string> Names;
  };
  // The cases run in turn on one open dataset, so each starts from the order before it, and the
  // last must undo them all.
  const TCase cases[] = {
      {1, false, {"Backup", "Clean", "Mail"}},
      {1, true, {"Mail", "Clean", "Backup"}},
      {3, false, {"Mail", "Backup", "Clean"}},  // JOBCMD: Mail's is null, nulls first
      {3, true, {"Clean", "Backup", "Mail"}},   // and last the other way
      {0, true, {"Clean", "Mail", "Backup"}},
      {-1, false, {"Backup", "Mail", "Clean"}},  // the dataset's own order
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Field) + (c.Descending ? " descending" : ""));
    Jobs.SetViewOrder(c.Field, c.Descending);
    EXPECT_EQ(Names(), c.Names);
    EXPECT_EQ(Jobs.FieldByName("JOBID")->AsInteger(), 2);
    EXPECT_EQ(Jobs.ChangeCount(), 1);
  }
  Jobs.SetViewOrder(1, true);
  // Applied while the view is reversed: the edit must reach job 2 by its record, not by its place
  // in the view.
  EXPECT_EQ(Jobs.ApplyUpdates(-1), 0);
  EXPECT_EQ(ServerJob(2)[2], TVariant("Send all reports"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"Mail", "Clean", "Backup"}));
  // The fields are numbered 0 to 3, so 4 is the first index out of range.
  EXPECT_THROW(Jobs.SetViewOrder(4), EDatabaseError);
}

TEST_F(ViewOrderTest, ANewRecordTakesItsPlaceAndClosingForgetsTheOrder) {
  Jobs.Open();
  Jobs.SetViewOrder(1);
  Jobs.Append();
  Jobs.FieldByName("JOBID")->SetAsInteger(4);
  Jobs.FieldByName("JOBNAME")->SetAsString("Archive");
  Jobs.FieldByName("DESCRIPTION")->SetAsString("Old files");
  Jobs.SetViewOrder(1, true);  // posts the pending record first
  EXPECT_EQ(Names(), (std::vector<std::string>{"Mail", "Clean", "Backup", "Archive"}));
  EXPECT_EQ(Jobs.FieldByName("JOBNAME")->AsString(), "Archive");
  // RecNo follows the view: "Archive" sorts first by name, so descending it is the last of four.
  EXPECT_EQ(Jobs.RecNo(), 4);
  Jobs.Close();
  EXPECT_EQ(Jobs.ViewOrderField(), -1);
  Jobs.Open();
  // The new record was never applied, so reopening brings back just the server's three rows.
  EXPECT_EQ(Names(), (std::vector<std::string>{"Backup", "Mail", "Clean"}));
}

}  // namespace
}  // namespace ds::test

// A client dataset fed by a provider: open, persistent fields, packets, apply, refresh, close.
#include <gtest/gtest.h>

#include <functional>

#include "JobsFixture.h"
#include "platform/db/FloatField.h"

namespace ds::test {
namespace {

// The fake server records its calls, so the test can check the request itself: a count of -1 for
// all rows, the structure flag, and the stored parameter written out as text.
TEST_F(JobsTest, OpenAsksForAllRowsWithTheStructureAndStoredParams) {
  Jobs.Params().CreateParam(ftWideString, "P", ptUnknown)->SetValue("v");
  Jobs.Open();
  ASSERT_EQ(Server.GetCalls.size(), 1u);
  const TGetRecordsCall& c = Server.GetCalls[0];
  EXPECT_EQ(c.Provider, "DSPJob");
  EXPECT_EQ(c.Count, -1);
  EXPECT_EQ(c.Options, grMetaData);
  EXPECT_EQ(c.Params, "P:ftWideString=v;");
  EXPECT_EQ(c.Skip, 0);
  EXPECT_EQ(Jobs.RecordCount(), 3);
  EXPECT_EQ(Jobs.FieldCount(), 4);
  EXPECT_EQ(Jobs.FieldByName("JOBNAME")->AsString(), "Backup");
  // The second job has no command, which must arrive as null rather than as an empty string.
  Jobs.Next();
  EXPECT_TRUE(Jobs.FieldByName("JOBCMD")->IsNull());
  Jobs.Open();  // already open: nothing is fetched
  EXPECT_EQ(Server.GetCalls.size(), 1u);
}

// A dataset with no fields of its own takes names, sizes, key flags and the required mark from the
// server's columns.
TEST_F(JobsTest, WithoutPersistentFieldsTheServerStructureBecomesTheFields) {
  TClientDataSet plain;
  plain.SetProviderName("DSPJob");
  plain.SetRemoteServer(&Server);
  plain.Open();
  ASSERT_EQ(plain.FieldCount(), 4);
  EXPECT_EQ(plain.Fields()[1]->Size(), 150);
  EXPECT_EQ(plain.Fields()[0]->ProviderFlags(), pfInUpdate | pfInWhere | pfInKey);
  EXPECT_TRUE(plain.Fields()[0]->Required());
  plain.Close();
  EXPECT_EQ(plain.FieldCount(), 0);  // fields made at open go with the close
}

// Each case starts from a fresh table and spoils one column. Jobs itself is reused, so a failed
// open has to leave it closed with its four fields, or the next case would start from a wrong
// state.
TEST_F(JobsTest, PersistentFieldsAreCheckedAgainstTheServerStructure) {
  struct Case { std::function<void(TFakeTable&)> change; const char* message; };
  const Case cases[] = {
      {[](TFakeTable& t) { t.Columns[2].Name = "DESCR"; }, "Field 'Description' not found"},
      {[](TFakeTable& t) { t.Columns[0].DataType = ftString; }, "Type mismatch for field 'ID', expecting: Integer actual: String"},
      {[](TFakeTable& t) { t.Columns[1].DataType = ftFloat; }, "Type mismatch for field 'Name', expecting: String actual: Float"},
  };
  for (const Case& c : cases) {
    Server.Tables["DSPJob"] = JobsTable();
    c.change(Server.Tables["DSPJob"]);
    try {
      Jobs.Open();
      ADD_FAILURE() << c.message;
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_FALSE(Jobs.Active());
    EXPECT_EQ(Jobs.FieldCount(), 4);  // persistent fields stay
  }
  Server.Tables["DSPJob"] = JobsTable();
  // The smaller size wins: the server's 20 narrows JOBNAME, while its 400 leaves DESCRIPTION at
  // 300.
  Server.Tables["DSPJob"].Columns[1].Size = 20;
  Server.Tables["DSPJob"].Columns[2].Size = 400;  // a longer server size does not widen the field
  Jobs.Open();
  EXPECT_EQ(Jobs.FieldByName("JOBNAME")->Size(), 20);
  EXPECT_EQ(Jobs.FieldByName("DESCRIPTION")->Size(), 300);
}

TEST_F(JobsTest, UnknownProviderFailsTheOpenWithTheServersError) {
  Jobs.SetProviderName("DSPNone");
  try {
    Jobs.Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Provider 'DSPNone' not found");
  }
  EXPECT_FALSE(Jobs.Active());
  // This one has neither a provider name nor a server, so the open has nowhere to ask.
  TClientDataSet noProvider;
  noProvider.SetName("CDSDepartment");
  EXPECT_THROW(noProvider.Open(), EDatabaseError);
}

// Three fixture rows and seven new ones make ten. With packets of four the requests skip 0, 4 and
// 8 rows; the last brings two, and a packet that is not full ends the fetching without a fourth
// request.
TEST_F(JobsTest, PacketsAreFetchedOnDemandAsTheCursorNearsTheEnd) {
  auto& rows = Server.Tables["DSPJob"].Rows;
  for (int id = 4; id <= 10; ++id) rows.push_back({id, "j", "d", TVariant::Null()});
  Jobs.SetPacketSize(4);
  Jobs.Open();
  EXPECT_EQ(Jobs.RecordCount(), 4);
  int seen = 0;
  for (; !Jobs.Eof(); Jobs.Next()) ++seen;
  EXPECT_EQ(seen, 10);
  std::vector<std::pair<int, int>> countSkip;
  for (const auto& c : Server.GetCalls) countSkip.emplace_back(c.Count, c.Skip);
  EXPECT_EQ(countSkip, (std::vector<std::pair<int, int>>{{4, 0}, {4, 4}, {4, 8}}));
  // The structure comes with the first packet, so later requests do not ask for it.
  EXPECT_EQ(Server.GetCalls[1].Options, 0);

  Jobs.Close();
  // Close sends a request of its own, so the list is emptied after it; otherwise GetCalls[0] would
  // not be the open's.
  Server.GetCalls.clear();
  // A packet size of 0 opens with the structure and no rows.
  Jobs.SetPacketSize(0);
  Jobs.Open();
  EXPECT_EQ(Jobs.RecordCount(), 0);
  EXPECT_EQ(Jobs.FieldCount(), 4);
  EXPECT_EQ(Server.GetCalls[0].Count, 0);
}

// One modify, one delete and one insert travel in a single delta, in the order they were made.
TEST_F(JobsTest, DeltaHoldsEveryOriginalValueAndOnlyTheChangedNewOnes) {
  Jobs.Open();
  GoToJob(2);
  Jobs.Edit();
  Jobs.FieldByName("JOBNAME")->SetAsString("Mail all");
  Jobs.Post();
  // Posting keeps the original value, which the delta needs for its Old side.
  EXPECT_EQ(Jobs.FieldByName("JOBNAME")->OldValue(), TVariant("Mail"));
  GoToJob(3);
  Jobs.Delete();
  Jobs.Append();
  Jobs.FieldByName("JOBID")->SetAsInteger(9);
  Jobs.FieldByName("JOBNAME")->SetAsString("New");
  Jobs.FieldByName("DESCRIPTION")->SetAsString("Fresh");
  Jobs.Post();
  EXPECT_EQ(Jobs.ChangeCount(), 3);
  EXPECT_EQ(Jobs.ApplyUpdates(-1), 0);
  ASSERT_EQ(Server.Deltas.size(), 1u);
  const TDelta& d = Server.Deltas[0];
  ASSERT_EQ(d.Changes.size(), 3u);
  EXPECT_EQ(d.Changes[0].UpdateKind, TUpdateKind::ukModify);
  EXPECT_EQ(d.Changes[0].Old, (std::vector<TVariant>{2, "Mail", "Send reports", TVariant::Null()}));
  // TVariant() marks a column that did not change, unlike TVariant::Null(), which is a real null.
  // The insert below sends Null for JOBCMD, which was never set.
  EXPECT_EQ(d.Changes[0].New, (std::vector<TVariant>{TVariant(), "Mail all", TVariant(), TVariant()}));
  EXPECT_EQ(d.Changes[1].UpdateKind, TUpdateKind::ukDelete);
  EXPECT_EQ(d.Changes[1].Old[0], TVariant(3));
  EXPECT_EQ(d.Changes[2].UpdateKind, TUpdateKind::ukInsert);
  EXPECT_EQ(d.Changes[2].New, (std::vector<TVariant>{9, "New", "Fresh", TVariant::Null()}));
  EXPECT_EQ(Jobs.ChangeCount(), 0);
  // Three rows, less the deleted one, plus the new one.
  EXPECT_EQ(Server.Tables["DSPJob"].Rows.size(), 3u);
}

// Walks one dataset through four states: clean, an untouched insert, an unposted edit and an
// incomplete insert. The number of deltas on the server shows which of them sent something.
TEST_F(JobsTest, ApplyPostsAPendingEditCancelsAnEmptyInsertAndSendsNothingWhenClean) {
  Jobs.Open();
  EXPECT_EQ(Jobs.ApplyUpdates(-1), 0);
  Jobs.Append();  // untouched new record: cancelled, nothing to send
  EXPECT_EQ(Jobs.ApplyUpdates(-1), 0);
  EXPECT_EQ(Jobs.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Jobs.RecordCount(), 3);
  EXPECT_TRUE(Server.Deltas.empty());
  Jobs.First();
  Jobs.Edit();
  Jobs.FieldByName("DESCRIPTION")->SetAsString("Weekly");
  // A change enters the log at Post; ApplyUpdates posts the open edit first, which is why a delta
  // follows although the count is 0 here.
  EXPECT_EQ(Jobs.ChangeCount(), 0);  // not posted yet
  EXPECT_EQ(Jobs.ApplyUpdates(-1), 0);
  ASSERT_EQ(Server.Deltas.size(), 1u);
  EXPECT_EQ(ServerJob(1)[2], TVariant("Weekly"));
  Jobs.Append();
  Jobs.FieldByName("JOBNAME")->SetAsString("incomplete");
  EXPECT_THROW(Jobs.ApplyUpdates(-1), EDatabaseError);  // required fields: nothing is sent
  // The failed post leaves the record open for the user to complete, and the delta count stays at
  // the one sent before.
  EXPECT_EQ(Jobs.State(), TDataSetState::dsInsert);
  EXPECT_EQ(Server.Deltas.size(), 1u);
}

// The server never knew the inserted record, so deleting it cancels both changes. An edit that
// ends at the original value leaves nothing in the log either.
TEST_F(JobsTest, InsertedThenDeletedRecordLeavesTheLogAndEditBackToOriginalSendsNoValue) {
  Jobs.Open();
  Jobs.Append();
  Jobs.FieldByName("JOBID")->SetAsInteger(9);
  Jobs.FieldByName("JOBNAME")->SetAsString("n");
  Jobs.FieldByName("DESCRIPTION")->SetAsString("d");
  Jobs.Post();
  EXPECT_EQ(Jobs.ChangeCount(), 1);
  Jobs.Delete();
  EXPECT_EQ(Jobs.ChangeCount(), 0);
  Jobs.First();
  Jobs.Edit();
  Jobs.FieldByName("JOBNAME")->SetAsString("Backup");  // same as before
  Jobs.Post();
  EXPECT_EQ(Jobs.ChangeCount(), 0);
}

TEST_F(JobsTest, RefreshWithPendingChangesIsRefusedAndOtherwiseRefetches) {
  Jobs.Open();
  Jobs.Edit();
  Jobs.FieldByName("JOBNAME")->SetAsString("local");
  Jobs.Post();
  try {
    Jobs.Refresh();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Must apply updates before refreshing data");
  }
  EXPECT_EQ(Jobs.FieldByName("JOBNAME")->AsString(), "local");
  // The original comes back from the change log, not from the server: the final count of two calls
  // covers the open and the one accepted refresh.
  Jobs.CancelUpdates();
  EXPECT_EQ(Jobs.FieldByName("JOBNAME")->AsString(), "Backup");
  // Changes the server's row directly, as another client would, so that only a new fetch can show
  // it.
  ServerJob(1)[1] = "Backup (other)";
  Jobs.Refresh();
  EXPECT_EQ(Jobs.FieldByName("JOBNAME")->AsString(), "Backup (other)");
  EXPECT_EQ(Server.GetCalls.size(), 2u);
}

// The deletion stays local. Close sends a request for no rows with the reset flag, and the next
// open brings back all three jobs.
TEST_F(JobsTest, CloseDropsUnappliedChangesAndTellsTheProvider) {
  Jobs.Open();
  Jobs.Delete();
  EXPECT_EQ(Jobs.ChangeCount(), 1);
  Jobs.Close();
  EXPECT_EQ(Jobs.ChangeCount(), 0);
  ASSERT_EQ(Server.GetCalls.size(), 2u);
  EXPECT_EQ(Server.GetCalls[1].Count, 0);
  EXPECT_EQ(Server.GetCalls[1].Options, grReset);
  Jobs.Open();
  EXPECT_EQ(Jobs.RecordCount(), 3);
}

TEST_F(JobsTest, IndexFieldNamesOrdersRecordsAndKeepsThemOrderedAfterPost) {
  Jobs.SetIndexFieldNames("JOBNAME");
  Jobs.Open();
  std::vector<std::string> names;
  for (Jobs.First(); !Jobs.Eof(); Jobs.Next()) names.push_back(Jobs.FieldByName("JOBNAME")->AsString());
  EXPECT_EQ(names, (std::vector<std::string>{"Backup", "Clean", "Mail"}));
  Jobs.First();
  Jobs.Edit();
  // The order becomes Clean, Mail, Zip, so the record moves from first to third place and takes
  // the cursor along.
  Jobs.FieldByName("JOBNAME")->SetAsString("Zip");
  Jobs.Post();
  EXPECT_EQ(Jobs.FieldByName("JOBNAME")->AsString(), "Zip");  // the cursor follows the record
  EXPECT_EQ(Jobs.RecNo(), 3);
}

// The status of any record by number, as a grid marks each changed row without moving the
// cursor: deletions shift the numbers, a pending insert takes its place among them.
TEST_F(JobsTest, UpdateStatusAtFollowsRecordNumbersThroughChangesAndAPendingInsert) {
  using S = TUpdateStatus;
  // Runs one number past each end, so three records give five entries, and the outer two must read
  // as unmodified.
  auto statuses = [this] {
    std::vector<S> all;
    for (int recNo = 0; recNo <= Jobs.RecordCount() + 1; ++recNo) all.push_back(Jobs.UpdateStatusAt(recNo));
    return all;
  };
  // Asking a closed dataset is no error.
  EXPECT_EQ(Jobs.UpdateStatusAt(1), S::usUnmodified);  // closed
  Jobs.Open();
  GoToJob(2);
  Jobs.Edit();
  Jobs.FieldByName("JOBNAME")->SetAsString("Mail (local)");
  Jobs.Post();
  Jobs.Append();
  Jobs.FieldByName("JOBID")->SetAsInteger(4);
  Jobs.FieldByName("JOBNAME")->SetAsString("New");
  Jobs.FieldByName("DESCRIPTION")->SetAsString("d");
  Jobs.Post();
  GoToJob(1);
  Jobs.Delete();
  // Records now: 2 (modified), 3, 4 (inserted); 0 and 4 lie outside.
  EXPECT_EQ(statuses(), (std::vector<S>{S::usUnmodified, S::usModified, S::usUnmodified, S::usInserted,
                                        S::usUnmodified}));
  // Job 3 is record 2 once job 1 is gone, so the insert takes number 2. The unposted record counts
  // too: four records, six entries.
  GoToJob(3);
  Jobs.Insert();  // pending at record 2, pushing 3 and 4 down
  ASSERT_EQ(Jobs.RecNo(), 2);
  EXPECT_EQ(statuses(), (std::vector<S>{S::usUnmodified, S::usModified, S::usInserted, S::usUnmodified,
                                        S::usInserted, S::usUnmodified}));
  // Cancel drops the pending insert, then CancelUpdates restores job 1, renames job 2 back and
  // removes job 4, which leaves three unmodified records and five entries.
  Jobs.Cancel();
  Jobs.CancelUpdates();
  EXPECT_EQ(statuses(), std::vector<S>(5, S::usUnmodified));
}

}  // namespace
}  // namespace ds::test

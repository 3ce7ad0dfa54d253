// Refused changes: what the handler sees and what each action does to the change log.
#include <gtest/gtest.h>

#include "JobsFixture.h"

namespace ds::test {
namespace {

class ReconcileTest : public JobsTest {
 protected:
  // Job 1: this client renames it; meanwhile another user changed its description.
  void MakeConflict() {
    // The dataset must load the row before the server's copy is changed behind its back; otherwise
    // it would hold the new description and there would be no conflict. The two edits touch
    // different fields, yet the update is still refused.
    Jobs.Open();
    GoToJob(1);
    Jobs.Edit();
    Jobs.FieldByName("JOBNAME")->SetAsString("Backup mine");
    Jobs.Post();
    // Server rows are indexed by field: 0 JOBID, 1 JOBNAME, 2 DESCRIPTION, 3 JOBCMD.
    ServerJob(1)[2] = "Changed by other";
  }
};

TEST_F(ReconcileTest, HandlerSeesTheChangeWithNewOldAndCurrentValues) {
  MakeConflict();
  int calls = 0;
  Jobs.OnReconcileError = [&](TDataSet& ds, EReconcileError& e, TUpdateKind kind, TReconcileAction& action) {
    ++calls;
    EXPECT_EQ(ds.Name(), "CDSJobs");
    EXPECT_EQ(ds.FieldByName("JOBID")->DisplayLabel(), "ID");
    EXPECT_EQ(kind, TUpdateKind::ukModify);
    EXPECT_STREQ(e.what(), "Record not found or changed by another user");
    // The action arrives preset to skip, so a handler that leaves it alone keeps the change in the
    // log.
    EXPECT_EQ(action, TReconcileAction::raSkip);
    TField* name = ds.FieldByName("JOBNAME");
    TField* desc = ds.FieldByName("DESCRIPTION");
    EXPECT_EQ(name->NewValue(), TVariant("Backup mine"));
    EXPECT_EQ(name->OldValue(), TVariant("Backup"));
    EXPECT_TRUE(name->CurValue().IsEmpty());  // the server still has the original: no conflict
    EXPECT_TRUE(desc->NewValue().IsEmpty());  // not changed here
    EXPECT_EQ(desc->OldValue(), TVariant("Nightly backup"));
    EXPECT_EQ(desc->CurValue(), TVariant("Changed by other"));
    EXPECT_EQ(name->AsString(), "Backup mine");
  };
  EXPECT_EQ(Jobs.ApplyUpdates(-1), 1);
  // Guards the checks inside the handler, which would pass unnoticed if it were never called.
  EXPECT_EQ(calls, 1);
}

TEST_F(ReconcileTest, EachActionDoesWhatItsNamePromisesToTheLog) {
  // Each row follows one conflict through two applies. With raMerge the first apply is refused,
  // the change stays (1) and the local description becomes "Changed by other". The second apply
  // then matches the server's row, gives 0 errors and writes "Backup mine". With raSkip the old
  // values stay as they were, so the second apply is refused again.
  struct Case {
    TReconcileAction action;
    int changesAfter;          // change count right after the apply
    const char* nameAfter;     // JOBNAME of job 1 locally
    const char* descAfter;     // DESCRIPTION of job 1 locally
    int errorsOnNextApply;     // what applying again gives
    const char* serverName;    // JOBNAME on the server after the second apply
  };
  // Cancel and refresh both empty the log but differ in the description: cancel goes back to the
  // loaded "Nightly backup", refresh takes the server's "Changed by other".
  const Case cases[] = {
      {TReconcileAction::raSkip, 1, "Backup mine", "Nightly backup", 1, "Backup"},
      {TReconcileAction::raAbort, 1, "Backup mine", "Nightly backup", 1, "Backup"},
      {TReconcileAction::raMerge, 1, "Backup mine", "Changed by other", 0, "Backup mine"},
      {TReconcileAction::raCorrect, 1, "Corrected", "Changed by other", 0, "Corrected"},
      {TReconcileAction::raCancel, 0, "Backup", "Nightly backup", 0, "Backup"},
      {TReconcileAction::raRefresh, 0, "Backup", "Changed by other", 0, "Backup"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.action));
    // Merge and correct write to the server, so every case needs a fresh table. Closing first lets
    // MakeConflict load that table again.
    Server.Tables["DSPJob"] = JobsTable();
    Jobs.Close();
    MakeConflict();
    Jobs.OnReconcileError = [&](TDataSet& ds, EReconcileError&, TUpdateKind, TReconcileAction& action) {
      if (c.action == TReconcileAction::raCorrect) ds.FieldByName("JOBNAME")->SetNewValue("Corrected");
      action = c.action;
    };
    // The result counts refusals, whatever the handler decided, so it is 1 even for cancel and
    // refresh.
    EXPECT_EQ(Jobs.ApplyUpdates(-1), 1);
    EXPECT_EQ(Jobs.ChangeCount(), c.changesAfter);
    GoToJob(1);
    EXPECT_EQ(Jobs.FieldByName("JOBNAME")->AsString(), c.nameAfter);
    EXPECT_EQ(Jobs.FieldByName("DESCRIPTION")->AsString(), c.descAfter);
    // Without the handler the second apply shows only the state the first one left; no action can
    // alter the log again.
    Jobs.OnReconcileError = nullptr;
    EXPECT_EQ(Jobs.ApplyUpdates(-1), c.errorsOnNextApply);
    EXPECT_EQ(ServerJob(1)[1], TVariant(c.serverName));
    EXPECT_EQ(ServerJob(1)[2], TVariant("Changed by other"));  // never overwritten
  }
}

TEST_F(ReconcileTest, AbortStopsReconcilingAndKeepsTheRestAndAcceptedChangesLeave) {
  Jobs.Open();
  for (int id : {1, 2, 3}) {
    GoToJob(id);
    Jobs.Edit();
    // All three jobs change JOBCMD, while the server's names change for jobs 1 and 3 only, so
    // exactly those two are refused.
    Jobs.FieldByName("JOBCMD")->SetAsString("mine" + std::to_string(id));
    Jobs.Post();
  }
  ServerJob(1)[1] = "other";
  ServerJob(3)[1] = "other";
  int calls = 0;
  Jobs.OnReconcileError = [&](TDataSet&, EReconcileError&, TUpdateKind, TReconcileAction& action) {
    ++calls;
    action = TReconcileAction::raAbort;
  };
  // Both refusals are counted although the handler hears of just the first: aborting there means
  // job 3 is never offered to it.
  EXPECT_EQ(Jobs.ApplyUpdates(-1), 2);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(Jobs.ChangeCount(), 2);  // job 2 went through; 1 and 3 stay
  EXPECT_EQ(ServerJob(2)[3], TVariant("mine2"));
}

TEST_F(ReconcileTest, WithoutAHandlerARefusedChangeStaysSilently) {
  MakeConflict();
  EXPECT_EQ(Jobs.ApplyUpdates(-1), 1);
  EXPECT_EQ(Jobs.ChangeCount(), 1);
  // The cursor is still on job 1, where MakeConflict left it.
  EXPECT_EQ(Jobs.FieldByName("JOBNAME")->AsString(), "Backup mine");
}

TEST_F(ReconcileTest, RefusedDeleteOfAVanishedRowIsDroppedByRefreshAndBackAfterCancel) {
  Jobs.Open();
  GoToJob(2);
  Jobs.Delete();
  auto& rows = Server.Tables["DSPJob"].Rows;
  // Rows are in JOBID order, so index 1 is job 2. The reference matters: erasing from a copy would
  // leave the server's table whole.
  rows.erase(rows.begin() + 1);  // another user deleted job 2 first
  Jobs.OnReconcileError = [](TDataSet& ds, EReconcileError&, TUpdateKind kind, TReconcileAction& action) {
    EXPECT_EQ(kind, TUpdateKind::ukDelete);
    EXPECT_TRUE(ds.FieldByName("JOBNAME")->CurValue().IsEmpty());  // no current row reported
    EXPECT_EQ(ds.FieldByName("JOBNAME")->OldValue(), TVariant("Mail"));
    action = TReconcileAction::raCancel;
  };
  EXPECT_EQ(Jobs.ApplyUpdates(-1), 1);
  EXPECT_EQ(Jobs.ChangeCount(), 0);
  EXPECT_EQ(Jobs.RecordCount(), 3);  // cancelling the delete brings the record back
  // Possible only because the cancel restored the record. The server still lacks job 2, so this
  // second delete is refused in the same way and tries the other action.
  GoToJob(2);
  Jobs.Delete();
  Jobs.OnReconcileError = [](TDataSet&, EReconcileError&, TUpdateKind, TReconcileAction& action) {
    action = TReconcileAction::raRefresh;
  };
  EXPECT_EQ(Jobs.ApplyUpdates(-1), 1);
  EXPECT_EQ(Jobs.ChangeCount(), 0);
  EXPECT_EQ(Jobs.RecordCount(), 2);  // the server no longer has it
}

TEST_F(ReconcileTest, AnExceptionFromTheHandlerLeavesTheLogConsistent) {
  MakeConflict();
  Jobs.OnReconcileError = [](TDataSet&, EReconcileError&, TUpdateKind, TReconcileAction&) {
    throw EAbort("stop");
  };
  // The handler's exception passes out through ApplyUpdates to the caller.
  EXPECT_THROW(Jobs.ApplyUpdates(-1), EAbort);
  EXPECT_EQ(Jobs.ChangeCount(), 1);
  // Back in browse state, so the dataset is not left stuck halfway through reconciling.
  EXPECT_EQ(Jobs.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Jobs.FieldByName("JOBNAME")->AsString(), "Backup mine");
}

}  // namespace
}  // namespace ds::test

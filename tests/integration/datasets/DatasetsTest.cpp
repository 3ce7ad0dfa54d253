// Remote datasets against the real server: conflicts between clients and reconciling,
// master-detail requests, field checks, reader copies and deltas the server refuses.
#include <gtest/gtest.h>

#include "DsServerProcess.h"
#include "RecordingAppServer.h"
#include "container/DMClient.h"
#include "platform/db/DBXDataSetReader.h"
#include "platform/db/DataSource.h"
#include "platform/dbx/DBXCommand.h"
#include "platform/dbx/DBXReader.h"

namespace ds::test {
namespace {

// Execute only passes its arguments to Answer, so a test scripts the user's choice as a lambda.
// Answer must be set before the dialog runs, because calling an empty std::function throws
// std::bad_function_call.
struct TScriptedDialog : IReconcileErrorDialog {
  std::function<TReconcileAction(TDataSet&, const EReconcileError&, TUpdateKind)> Answer;
  TReconcileAction Execute(TDataSet& ds, const EReconcileError& e, TUpdateKind kind) override {
    return Answer(ds, e, kind);
  }
};

// One server process serves the whole suite, so a change applied by one test is still there for
// the next. Tests that apply edits therefore keep to jobs of their own: 5, 7 and 9.
class DatasetsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Server = new TDsServerProcess(); }
  static void TearDownTestSuite() {
    delete Server;
    Server = nullptr;
  }

  // Each call builds a separate container with its own connection settings, so two results behave
  // as two independent users. Nothing is opened here; the first dataset or connection that a test
  // opens does that.
  std::unique_ptr<TDMClientContainer> Client() {
    auto c = std::make_unique<TDMClientContainer>();
    auto& p = c->MyDSServer->Params();
    p.SetValue("HostName", "127.0.0.1");
    p.SetValue("Port", std::to_string(Server->Port()));
    p.SetValue("DSAuthenticationUser", Server->User());
    p.SetValue("DSAuthenticationPassword", Server->Password());
    return c;
  }
  // FAIL() contains a return without a value, which is why this helper must be void. It ends only
  // the helper, not the calling test.
  static void GoToJob(TClientDataSet& jobs, int id) {
    for (jobs.First(); !jobs.Eof(); jobs.Next()) {
      if (jobs.FieldByName("JOBID")->AsInteger() == id) return;
    }
    FAIL() << "job " << id;
  }
  // Post puts the edit in the dataset's change log; the server sees nothing until ApplyUpdates is
  // called.
  static void Rename(TClientDataSet& jobs, int id, const std::string& field, const std::string& value) {
    GoToJob(jobs, id);
    jobs.Edit();
    jobs.FieldByName(field)->SetAsString(value);
    jobs.Post();
  }
  // The job as the server has it now, read by a fresh client.
  std::string ServerValue(int id, const std::string& field) {
    auto c = Client();
    c->CDSJobs->Open();
    GoToJob(*c->CDSJobs, id);
    return c->CDSJobs->FieldByName(field)->AsString();
  }

  static TDsServerProcess* Server;
};
TDsServerProcess* DatasetsTest::Server = nullptr;

TEST_F(DatasetsTest, SecondClientsChangeIsRefusedWithTheServersCurrentValuesAndMergeThenApplies) {
  auto a = Client(), b = Client();
  a->CDSJobs->Open();
  b->CDSJobs->Open();
  // Both clients fetched job 5 before either edit, so B still holds "Weekly check" as its original
  // JOBNAME when A's new name reaches the server. The edits touch different fields, which lets a
  // merge keep both.
  Rename(*a->CDSJobs, 5, "JOBNAME", "Weekly check (A)");
  Rename(*b->CDSJobs, 5, "DESCRIPTION", "Changed by B");
  EXPECT_EQ(a->CDSJobs->ApplyUpdates(-1), 0);

  std::string cur, old, mine, caption;
  // Starts as a kind this conflict cannot produce, so finding ukModify later proves that the
  // dialog was asked.
  TUpdateKind kind = TUpdateKind::ukInsert;
  b->ReconcileErrorDialogFactory = [&] {
    auto d = std::make_unique<TScriptedDialog>();
    d->Answer = [&](TDataSet& ds, const EReconcileError& e, TUpdateKind k) {
      caption = ds.Name() + ": " + e.what();
      kind = k;
      // Three versions of the row meet here: CurValue is what the server holds now, "Weekly check
      // (A)"; OldValue is what B fetched, "Weekly check"; NewValue is B's own edit.
      cur = ds.FieldByName("JOBNAME")->CurValue().AsString();
      old = ds.FieldByName("JOBNAME")->OldValue().AsString();
      mine = ds.FieldByName("DESCRIPTION")->NewValue().AsString();
      return TReconcileAction::raMerge;
    };
    return std::unique_ptr<IReconcileErrorDialog>(std::move(d));
  };
  EXPECT_EQ(b->CDSJobs->ApplyUpdates(-1), 1);
  // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
  // rest of the message open.
  EXPECT_EQ(caption.rfind("CDSJobs: ", 0), 0u) << caption;
  EXPECT_EQ(kind, TUpdateKind::ukModify);
  EXPECT_EQ(cur, "Weekly check (A)");
  EXPECT_EQ(old, "Weekly check");
  EXPECT_EQ(mine, "Changed by B");
  EXPECT_EQ(b->CDSJobs->ChangeCount(), 1);  // merged: still to be sent
  // After the merge the pending change fits the server's current row, so the same edit is now
  // accepted, and it sends DESCRIPTION without undoing A's JOBNAME.
  EXPECT_EQ(b->CDSJobs->ApplyUpdates(-1), 0);
  EXPECT_EQ(b->CDSJobs->ChangeCount(), 0);
  EXPECT_EQ(ServerValue(5, "JOBNAME"), "Weekly check (A)");
  EXPECT_EQ(ServerValue(5, "DESCRIPTION"), "Changed by B");
}

TEST_F(DatasetsTest, ReconcileActionsDecideTheNextApply) {
  // Each round: A changes job 7 and applies, then B (opened beside A) changes it too.
  struct Case { TReconcileAction action; int changesAfter; int errorsNext; const char* localName; };
  // The order of the cases matters, since each round starts from the name the round before left on
  // the server. In round 1 B opens while the server holds "theirs-0" and A then stores "theirs-1",
  // so raCancel falls back to "theirs-0". In round 2 raRefresh takes A's new "theirs-2" instead.
  const Case cases[] = {
      {TReconcileAction::raSkip, 1, 1, "mine"},          // kept, refused again
      {TReconcileAction::raCancel, 0, 0, "theirs-0"},    // back to what B had fetched
      {TReconcileAction::raRefresh, 0, 0, "theirs-2"},   // the server's current value
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(round);
    auto a = Client(), b = Client();
    a->CDSJobs->Open();
    b->CDSJobs->Open();
    const std::string theirs = "theirs-" + std::to_string(round++);
    Rename(*a->CDSJobs, 7, "JOBNAME", theirs);
    // A's change must be stored before B sends its own, or there would be no conflict; hence
    // ASSERT, which ends the test.
    ASSERT_EQ(a->CDSJobs->ApplyUpdates(-1), 0);
    Rename(*b->CDSJobs, 7, "JOBNAME", "mine");
    b->ReconcileErrorDialogFactory = [&] {
      auto d = std::make_unique<TScriptedDialog>();
      d->Answer = [&](TDataSet&, const EReconcileError&, TUpdateKind) { return c.action; };
      return std::unique_ptr<IReconcileErrorDialog>(std::move(d));
    };
    EXPECT_EQ(b->CDSJobs->ApplyUpdates(-1), 1);
    EXPECT_EQ(b->CDSJobs->ChangeCount(), c.changesAfter);
    GoToJob(*b->CDSJobs, 7);
    EXPECT_EQ(b->CDSJobs->FieldByName("JOBNAME")->AsString(), c.localName);
    // Without the handler the second apply is judged on the change log alone: raSkip left one
    // change that fails again, while the other two actions left nothing to send.
    b->CDSJobs->OnReconcileError = nullptr;
    EXPECT_EQ(b->CDSJobs->ApplyUpdates(-1), c.errorsNext);
    // Whichever action was chosen, B's "mine" must not have replaced A's value.
    EXPECT_EQ(ServerValue(7, "JOBNAME"), theirs);
  }
}

TEST_F(DatasetsTest, MasterDetailSendsExactlyTheExpectedRequests) {
  auto c = Client();
  // The recorder wraps the real employee provider, so the rows still come from the server while
  // each record request is noted.
  TRecordingAppServer recorder(*c->DSPCEmployeeRDM);
  c->CDSEmployee->SetRemoteServer(&recorder);
  TDataSource dsCountry;
  dsCountry.SetDataSet(c->CDSCountry.get());
  c->SetEmployeeMasterSource(&dsCountry);
  using Calls = std::vector<std::string>;
  // The opening request asks for 0 rows and the fetch that follows asks for -1, meaning all of
  // them. Both carry the master's current country as a parameter.
  const std::string open = "0/1/JOB_COUNTRY:ftWideString=Australia;";
  auto fetch = [](const std::string& country) { return "-1/0/JOB_COUNTRY:ftWideString=" + country + ";"; };

  c->CDSCountry->Open();
  c->CDSEmployee->Open();  // Australia is current and has no employees
  EXPECT_EQ(recorder.Take(), (Calls{open, fetch("Australia")}));
  EXPECT_TRUE(c->CDSEmployee->IsEmpty());

  c->CDSCountry->SetRecNo(3);  // Canada
  EXPECT_EQ(recorder.Take(), Calls{fetch("Canada")});
  EXPECT_EQ(c->CDSEmployee->RecordCount(), 3);
  EXPECT_EQ(c->CDSEmployee->FieldByName("JOB_COUNTRY")->AsString(), "Canada");

  // Two moves cost one request. Australia's earlier fetch left no rows to reuse, so it is asked
  // for again, whereas Canada's three rows are still held.
  c->CDSCountry->First();      // Australia again: asked again
  c->CDSCountry->SetRecNo(3);  // Canada again: already held
  EXPECT_EQ(recorder.Take(), Calls{fetch("Australia")});
  EXPECT_EQ(c->CDSEmployee->RecordCount(), 3);

  // The master closes first, and that must not set off another employee fetch: the single request
  // recorded carries no country.
  c->CDSCountry->Close();
  c->CDSEmployee->Close();
  EXPECT_EQ(recorder.Take(), Calls{"0/2/"});  // the detail's close tells the provider
}

TEST_F(DatasetsTest, EmptyMasterFetchesNoEmployees) {
  auto c = Client();
  TRecordingAppServer recorder(*c->DSPCEmployeeRDM);
  c->CDSEmployee->SetRemoteServer(&recorder);
  TDataSource dsCountry;
  dsCountry.SetDataSet(c->CDSCountry.get());
  c->SetEmployeeMasterSource(&dsCountry);
  c->CDSCountry->Open();
  c->CDSCountry->DisableControls();
  while (!c->CDSCountry->IsEmpty()) c->CDSCountry->Delete();  // locally only
  c->CDSCountry->EnableControls();
  c->CDSEmployee->Open();
  // The opening request still names a country although the master is empty, but no fetch with
  // count -1 follows it.
  EXPECT_EQ(recorder.Take(), std::vector<std::string>{"0/1/JOB_COUNTRY:ftWideString=Australia;"});
  EXPECT_TRUE(c->CDSEmployee->IsEmpty());
}

TEST_F(DatasetsTest, RequiredFieldsRefreshAndClosedDatasets) {
  auto c = Client();
  // Asking a dataset that was never opened for its change count gives 0 instead of raising, unlike
  // ApplyUpdates below.
  EXPECT_EQ(c->CDSJobs->ChangeCount(), 0);
  try {
    // If the call does not raise, FAIL() records that and returns, so a missing exception cannot
    // pass unnoticed.
    c->CDSCountry->ApplyUpdates(-1);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "CDSCountry: Cannot perform this operation on a closed dataset");
  }
  c->CDSJobs->Open();
  c->CDSJobs->Append();
  try {
    c->CDSJobs->Post();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'ID' must have a value");
  }
  // The refused Post leaves the new row unfinished, so it is dropped before Rename moves the
  // cursor.
  c->CDSJobs->Cancel();
  // An edit that has not been applied makes Refresh refuse, which keeps it from being overwritten.
  // It is never sent, so job 1 stays as it was on the server.
  Rename(*c->CDSJobs, 1, "JOBCMD", "changed");
  try {
    c->CDSJobs->Refresh();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Must apply updates before refreshing data");
  }
  EXPECT_THROW(c->CDSDepartment->Open(), EDatabaseError);
}

TEST_F(DatasetsTest, PersistentFieldMissingOnTheServerFailsTheOpen) {
  auto c = Client();
  // The field is renamed before the open, so no server column matches it. The open must then fail
  // as a whole and leave the dataset inactive.
  c->CDSJobsJOBCMD->SetFieldName("JOBCOMMAND");
  try {
    c->CDSJobs->Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'CMD' not found");
  }
  EXPECT_FALSE(c->CDSJobs->Active());
}

TEST_F(DatasetsTest, CopyingTheDepartmentReaderTwiceKeepsTheSecondCopy) {
  auto c = Client();
  c->MyDSServer->Open();
  auto command = c->MyDSServer->DBXConnection()->CreateCommand();
  command->SetCommandType(kDBXServerMethodCommandType);
  command->SetText("TDepartment.GetDepartmentsOrderBy");
  command->Prepare();
  // The second round copies into a dataset that is already active. Still finding 10 records, not
  // 20, shows that a copy replaces the old rows instead of adding to them.
  for (int copy = 0; copy < 2; ++copy) {
    command->ExecuteUpdate();
    auto reader = command->Parameters()[0].Value().GetDBXReader(false);
    ASSERT_TRUE(reader);
    TDBXDataSetReader::CopyReaderToClientDataSet(*reader, *c->CDSCopy);
    EXPECT_TRUE(c->CDSCopy->Active());
    EXPECT_EQ(c->CDSCopy->RecordCount(), 10);
    EXPECT_NE(c->CDSCopy->FindField("DEPT_NO"), nullptr);
    EXPECT_NE(c->CDSCopy->FindField("DEPARTMENT"), nullptr);
    EXPECT_FALSE(reader->Next());  // every row was taken
  }
}

TEST_F(DatasetsTest, DeltaNamingAnUnknownProviderOrFieldIsRefusedWhole) {
  auto c = Client();
  c->CDSJobs->Open();
  TDelta delta;
  // The field list is taken from the open dataset because the values of a change are matched to
  // fields by position.
  for (const TField* f : c->CDSJobs->Fields()) {
    delta.Fields.push_back({f->FieldName(), f->DataType(), f->Size(), f->Required(), f->ProviderFlags()});
  }
  // Old gives the four fetched values in field order. In New only the second position, JOBNAME,
  // has a value; a default TVariant() leaves its field untouched, which is different from
  // TVariant::Null(), a real null.
  TDeltaChange good{TUpdateKind::ukModify, {9, "Holiday planner", "Not scheduled yet", TVariant::Null()},
                    {TVariant(), "Holiday planner (new)", TVariant(), TVariant()}};
  delta.Changes = {good};
  EXPECT_THROW(c->DSCMainServerModule->AS_ApplyUpdates("DSPNothing", delta, -1), EDatabaseError);
  TDelta unknownField = delta;
  unknownField.Fields.push_back({"NO_SUCH_FIELD", ftString, 10, false, kDefaultProviderFlags});
  for (auto& ch : unknownField.Changes) {
    ch.Old.push_back("x");
    ch.New.push_back("y");
  }
  // A change that leaves the unknown field unset goes in front of the one that sets it from "x" to
  // "y". A server working change by change would store the first before meeting the second, so
  // this order is what tests refusal as a whole.
  unknownField.Changes.insert(unknownField.Changes.begin(), delta.Changes[0]);
  unknownField.Changes[0].Old.push_back(TVariant::Null());
  unknownField.Changes[0].New.push_back(TVariant());
  EXPECT_THROW(c->DSCMainServerModule->AS_ApplyUpdates("DSPJob", unknownField, -1), EDatabaseError);
  EXPECT_EQ(ServerValue(9, "JOBNAME"), "Holiday planner");  // nothing of it was applied
}

TEST_F(DatasetsTest, CommandsArePreparedOnceAndARequestWhileClosedReopens) {
  auto c = Client();
  c->CDSJobs->Open();
  c->CDSJobs->Close();
  c->CDSJobs->Open();
  const int64_t prepared = c->MyDSServer->DBXConnection()->PrepareCount();
  EXPECT_EQ(prepared, 1);  // one AS_GetRecords command, reused
  EXPECT_TRUE(c->DSCMainServerModule->Connected());
  // Closing the connection underneath also disconnects the provider connection, yet the dataset
  // keeps its 12 rows and can still be edited.
  c->MyDSServer->Close();
  EXPECT_FALSE(c->DSCMainServerModule->Connected());
  EXPECT_TRUE(c->CDSJobs->Active());  // datasets keep their rows
  EXPECT_EQ(c->CDSJobs->RecordCount(), 12);
  Rename(*c->CDSJobs, 9, "JOBCMD", "plan.sh");
  EXPECT_EQ(c->CDSJobs->ApplyUpdates(-1), 0);  // opens the connection again first
  EXPECT_TRUE(c->MyDSServer->Connected());
  EXPECT_EQ(ServerValue(9, "JOBCMD"), "plan.sh");
}

TEST_F(DatasetsTest, PacketsComeOnDemandAndUnknownNamesFailTheOpenWithTheServersError) {
  auto c = Client();
  TRecordingAppServer recorder(*c->DSCMainServerModule);
  c->CDSJobs->SetRemoteServer(&recorder);
  // With 12 jobs and packets of 5, the requests bring 5, 5 and 2 rows. RecordCount is 5 after the
  // open because it counts only fetched rows; Next fetches more at the end of those held. The
  // short third packet ends the data, so there is no fourth request.
  c->CDSJobs->SetPacketSize(5);
  c->CDSJobs->Open();
  EXPECT_EQ(c->CDSJobs->RecordCount(), 5);
  std::vector<int> ids;
  for (; !c->CDSJobs->Eof(); c->CDSJobs->Next()) ids.push_back(c->CDSJobs->FieldByName("JOBID")->AsInteger());
  EXPECT_EQ(ids.size(), 12u);
  EXPECT_EQ(ids.front(), 1);
  EXPECT_EQ(ids.back(), 12);
  EXPECT_EQ(recorder.Take(), (std::vector<std::string>{"5/1/", "5/0/", "5/0/"}));

  auto d = Client();
  d->CDSJobs->SetProviderName("DSPNothing");
  try {
    d->CDSJobs->Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Provider 'DSPNothing' not found");
  }
  // The valid provider name is put back so that the class name is the only thing wrong in the
  // second attempt.
  d->CDSJobs->SetProviderName("DSPJob");
  d->DSCMainServerModule->SetServerClassName("TNoSuchClass");
  EXPECT_THROW(d->CDSJobs->Open(), EDatabaseError);
  EXPECT_FALSE(d->CDSJobs->Active());
}

}  // namespace
}  // namespace ds::test

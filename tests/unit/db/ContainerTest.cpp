// The container's configuration and its reconcile handler, without a server.
#include <gtest/gtest.h>

#include "container/DMClient.h"
#include "platform/db/DataSource.h"
#include "platform/db/ReconcileDataSet.h"

namespace ds {
namespace {

// Builds a fresh TDMClientContainer in each test, so no state passes between them, and checks it
// without opening a connection. It pins the property values the components have straight after
// construction, then the container's own steps on top of them: storing a login, taking a master
// source, turning a dialog's answer or failure into a reconcile action, and wording the outcome of
// an apply. Datasets and connections are reached through pointers the container owns, so they are
// good only while it lives.
TEST(ContainerTest, ComponentsAreConfiguredAndClosed) {
  TDMClientContainer c;
  EXPECT_EQ(c.MyDSServer->DriverName(), "DataServer");
  EXPECT_FALSE(c.MyDSServer->LoginPrompt());
  EXPECT_FALSE(c.MyDSServer->Connected());
  ASSERT_EQ(c.MyDSServer->Params().Count(), 3);
  EXPECT_EQ(c.MyDSServer->Params().Strings(0), "DriverUnit=DBXDataServer");
  // Only the names of these two entries are compared, so the test holds whatever values they start
  // with.
  EXPECT_EQ(c.MyDSServer->Params().Names(1), "DSAuthenticationUser");
  EXPECT_EQ(c.MyDSServer->Params().Names(2), "DSAuthenticationPassword");
  // Configured values go into the two entries in place; empty ones keep their entries.
  c.SetStoredAuthentication("ann", "pw=1");
  // The password has an equals sign of its own: the entry's name ends at the first one and the
  // value is pw=1. Comparing the whole list also catches a duplicate entry or a changed order.
  EXPECT_EQ(c.MyDSServer->Params().Lines(), (std::vector<std::string>{"DriverUnit=DBXDataServer",
                                                                       "DSAuthenticationUser=ann",
                                                                       "DSAuthenticationPassword=pw=1"}));
  // This call runs over filled entries, so it also proves that ann and pw=1 are wiped rather than
  // kept when the new values are empty.
  c.SetStoredAuthentication("", "");
  EXPECT_EQ(c.MyDSServer->Params().Lines(),
            (std::vector<std::string>{"DriverUnit=DBXDataServer", "DSAuthenticationUser=", "DSAuthenticationPassword="}));

  struct Row { TClientDataSet* ds; const char* name; const char* provider; IAppServer* server; int packet; };
  // An empty provider goes with a null server: those two datasets are tied to no remote module.
  const Row rows[] = {
      {c.CDSJobs.get(), "CDSJobs", "DSPJob", c.DSCMainServerModule.get(), -1},
      {c.CDSCountry.get(), "CDSCountry", "DSPCountry", c.DSPCEmployeeRDM.get(), -1},
      {c.CDSEmployee.get(), "CDSEmployee", "DSPEmployee", c.DSPCEmployeeRDM.get(), 0},
      {c.CDSDepartment.get(), "CDSDepartment", "", nullptr, 0},
      {c.CDSCopy.get(), "CDSCopy", "", nullptr, -1},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.ds->Name(), r.name);
    EXPECT_EQ(r.ds->ProviderName(), r.provider) << r.name;
    EXPECT_EQ(r.ds->RemoteServer(), r.server) << r.name;
    EXPECT_EQ(r.ds->PacketSize(), r.packet) << r.name;
    EXPECT_FALSE(r.ds->Active()) << r.name;
  }
  EXPECT_EQ(c.DSCMainServerModule->ServerClassName(), "TDMMainServerModule");
  EXPECT_EQ(c.DSPCEmployeeRDM->ServerClassName(), "TEmployeeServerRDM");
  EXPECT_EQ(c.DSPLookupRDM->ServerClassName(), "TLookupServerRDM");
  // Compared by address: the lookup module must use the container's one connection object, not an
  // equal copy.
  EXPECT_EQ(c.DSPLookupRDM->SQLConnection(), c.MyDSServer.get());

  // An ASSERT, because the loop below indexes four fields and must not run on a shorter list.
  ASSERT_EQ(c.CDSJobs->FieldCount(), 4);
  const char* labels[] = {"ID", "Name", "Description", "CMD"};
  const bool required[] = {true, true, true, false};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(c.CDSJobs->Fields()[i]->DisplayLabel(), labels[i]);
    EXPECT_EQ(c.CDSJobs->Fields()[i]->Required(), required[i]);
  }
  // The whole flag set is compared, so an extra flag fails as surely as a missing one.
  EXPECT_EQ(c.CDSJobsJOBID->ProviderFlags(), pfInUpdate | pfInWhere | pfInKey);
  EXPECT_EQ(c.CDSJobsJOBCMD->Size(), 600);

  const TParam* p = c.CDSEmployee->Params().ParamByName("JOB_COUNTRY");
  EXPECT_EQ(p->DataType(), ftWideString);
  EXPECT_EQ(p->ParamType(), ptUnknown);
  EXPECT_EQ(p->AsString(), "Australia");
  EXPECT_EQ(c.CDSEmployee->MasterFields(), "COUNTRY");
  EXPECT_EQ(c.CDSEmployee->IndexFieldNames(), "JOB_COUNTRY");
  TDataSource dsCountry;
  dsCountry.SetDataSet(c.CDSCountry.get());
  c.SetEmployeeMasterSource(&dsCountry);
  EXPECT_EQ(c.CDSEmployee->MasterSource(), &dsCountry);
}

struct TScriptedDialog : IReconcileErrorDialog {
  TReconcileAction Answer = TReconcileAction::raSkip;
  bool Throw = false;
  std::string SeenName, SeenMessage;
  TUpdateKind SeenKind = TUpdateKind::ukInsert;
  TReconcileAction Execute(TDataSet& ds, const EReconcileError& e, TUpdateKind kind) override {
    // Thrown before anything is recorded, so a failing dialog leaves the Seen members as they
    // were.
    if (Throw) throw EInvalidOperation("cannot show");
    SeenName = ds.Name();
    SeenMessage = e.what();
    SeenKind = kind;
    return Answer;
  }
};

TEST(ContainerTest, ReconcileHandlerTakesTheDialogsActionOrAbortsWhenItFails) {
  TDMClientContainer c;
  TScriptedDialog* last = nullptr;
  bool throwing = false;
  // The captures are by reference, so setting throwing later changes the next dialog made without
  // installing a new factory.
  c.ReconcileErrorDialogFactory = [&] {
    auto d = std::make_unique<TScriptedDialog>();
    d->Answer = TReconcileAction::raCancel;
    d->Throw = throwing;
    last = d.get();
    // The lambda names no return type; converting here makes it the interface pointer instead of
    // one to TScriptedDialog.
    return std::unique_ptr<IReconcileErrorDialog>(std::move(d));
  };
  std::vector<std::string> shown;
  c.OnShowException = [&](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      shown.push_back(ex.what());
    }
  };
  TReconcileDataSet view(*c.CDSJobs);
  EReconcileError err("Record not found or changed by another user", "");
  // Starts as something other than the dialog's answer, so raCancel below can only have come
  // through the handler.
  TReconcileAction action = TReconcileAction::raSkip;
  // Called through the dataset's event, which also proves that the container attached a handler to
  // it.
  c.CDSJobs->OnReconcileError(view, err, TUpdateKind::ukModify, action);
  EXPECT_EQ(action, TReconcileAction::raCancel);
  EXPECT_TRUE(shown.empty());

  throwing = true;
  // The action still holds raCancel from the first call, so raAbort shows that the failure path
  // sets it itself. The dialog's exception must reach OnShowException and not the caller.
  c.CDSJobsReconcileError(view, err, TUpdateKind::ukModify, action);
  EXPECT_EQ(action, TReconcileAction::raAbort);
  EXPECT_EQ(shown, std::vector<std::string>{"cannot show"});
}

// What became of an apply whose reply was lost, told with the data as the pages show it.
TEST(ContainerTest, ASettledApplyIsToldInTheUsersWords) {
  TDMClientContainer c;
  // The employees cases below are therefore worded with no reconcile handler on that dataset.
  c.CDSEmployee->OnReconcileError = nullptr;
  using K = TApplySettlement::TKind;
  // The count matters to the Applied cases: 2 adds the part about refused changes, 0 leaves the
  // short sentence. The Failed case ends with its own message, "No room".
  const struct {
    TClientDataSet* DataSet;
    TApplySettlement Settlement;
    std::string Text;
  } cases[] = {
      {c.CDSJobs.get(), {K::NotApplied, 0, ""},
       "Nothing was applied: the link broke before the server took the changes to the jobs. They are still there; "
       "press ApplyUpdates to send them again."},
      {c.CDSCountry.get(), {K::Failed, 0, "No room"}, "The changes to the countries were not applied: No room"},
      {c.CDSEmployee.get(), {K::Applied, 2, ""},
       "The changes were applied, except 2 that the server refused; they stay in the employees."},
      {c.CDSEmployee.get(), {K::Applied, 0, ""}, "The changes were applied."},
  };
  for (const auto& t : cases) EXPECT_EQ(TDMClientContainer::ApplySettledMessage(*t.DataSet, t.Settlement), t.Text);
}

}  // namespace
}  // namespace ds

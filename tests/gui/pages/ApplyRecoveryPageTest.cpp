// The jobs page when the link breaks after ApplyUpdates sent the changes and before the
// server's answer came: one message says so, and once the client is connected again the
// user learns the truth, never a conflict with their own committed change.
#include <gtest/gtest.h>

#include <QAbstractButton>

#include <filesystem>
#include <memory>

#include "LoopbackProxy.h"
#include "container/DMClient.h"
#include "pages/ServerMethodsPage.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/RecordingDialogService.h"
#include "platform/ui/ReconcileErrorDialog.h"
#include "support/DsServerProcess.h"

namespace ds {
namespace {

// Puts a loopback proxy between the page's container and a server process, so that a test can cut
// the link while the server itself keeps running. Members are destroyed in reverse order: the
// page, data source and container go before the proxy and the server they talk to, and the
// recording dialog service outlasts them all.
class ApplyRecoveryPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Proxy = std::make_unique<test::TLoopbackProxy>(Server.Port());
    TNameValueList& params = Container.MyDSServer->Params();
    params.SetValue("HostName", "127.0.0.1");
    params.SetValue("Port", std::to_string(Proxy->Port()));
    params.SetValue("DSAuthenticationUser", Server.User());
    params.SetValue("DSAuthenticationPassword", Server.Password());
    Container.MyDSServer->Open();
    Container.ReconcileErrorDialogFactory = [] { return std::make_unique<TReconcileErrorDialog>(); };
    // Messages go through ShowMessage so that they land among the recorded calls, which the tests
    // count.
    Container.OnShowMessage = [](const std::string& text) { ShowMessage(text); };
    DSJobs.SetDataSet(Container.CDSJobs.get());
    Methods.show();
    Methods.SetContainer(&Container);
    Methods.SetDataSource(DSJobs);
    Jobs().Open();
  }
  TClientDataSet& Jobs() { return *Container.CDSJobs; }
  void Click(const char* name) {
    auto* button = Methods.findChild<QAbstractButton*>(name);
    // A fatal assertion returns from this helper only; the calling test goes on after a missing
    // button.
    ASSERT_NE(button, nullptr) << name;
    button->click();
  }
  // Changes one job locally; the posted edit waits in the change log until ApplyUpdates is
  // pressed. The id must exist, because the edit goes to the record where the scan stops.
  void SetDescription(int32_t id, const std::string& text) {
    for (Jobs().First(); !Jobs().Eof(); Jobs().Next())
      if (Jobs().FieldByName("JOBID")->AsInteger() == id) break;
    Jobs().Edit();
    Jobs().FieldByName("DESCRIPTION")->SetAsString(text);
    Jobs().Post();
  }
  std::string ServerDescription(int32_t id) {
    TDMClientContainer reader;
    TNameValueList& params = reader.MyDSServer->Params();
    params.SetValue("HostName", "127.0.0.1");
    params.SetValue("Port", std::to_string(Server.Port()));
    params.SetValue("DSAuthenticationUser", Server.User());
    params.SetValue("DSAuthenticationPassword", Server.Password());
    reader.CDSJobs->Open();
    for (reader.CDSJobs->First(); !reader.CDSJobs->Eof(); reader.CDSJobs->Next())
      if (reader.CDSJobs->FieldByName("JOBID")->AsInteger() == id)
        return reader.CDSJobs->FieldByName("DESCRIPTION")->AsString();
    return "<none>";
  }
  /// Sends a change whose answer the link loses.
  void ApplyAndLoseTheAnswer(const std::string& description) {
    SetDescription(2, "warm-up");  // the apply command is prepared before the cut
    Click("ApplyUpdates");
    // The log must be empty here, so that the change to job 1 is the only one in the apply that
    // loses its answer.
    ASSERT_EQ(Jobs().ChangeCount(), 0);
    SetDescription(1, description);
    // Armed only after the warm-up, whose answer has to get through. From here the request still
    // reaches the server, and the first bytes coming back cut the link.
    Proxy->CutOnServerBytes(true);
    Click("ApplyUpdates");
    // Switched off again so that the next connection through the proxy can get its answers.
    Proxy->CutOnServerBytes(false);
  }
  std::vector<TDialogCall> Shown(TDialogKind kind) const { return Dialogs.Calls(kind); }

  TRecordingDialogService Dialogs;
  TScopedDialogService Scope{Dialogs};
  test::TDsServerProcess Server;
  std::unique_ptr<test::TLoopbackProxy> Proxy;
  TDMClientContainer Container;
  TDataSource DSJobs;
  TServerMethodsPage Methods;
};

TEST_F(ApplyRecoveryPageTest, TheNextApplyTellsTheChangesWereAppliedAndOpensNoReconcileDialog) {
  ApplyAndLoseTheAnswer("mine, committed");
  const auto errors = Shown(TDialogKind::Exception);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].Text.find("whether the server applied them is asked as soon as it is reached again"),
            std::string::npos)
      << errors[0].Text;
  // The change is still in the log although the server has committed it, because the client has
  // not learned the outcome yet.
  EXPECT_EQ(Jobs().ChangeCount(), 1);

  Click("ApplyUpdates");
  // The recorder is not cleared between presses, so a count of 1 is the earlier error and shows
  // that this press raised none.
  EXPECT_EQ(Shown(TDialogKind::Exception).size(), 1u);
  EXPECT_TRUE(Shown(TDialogKind::Reconcile).empty());
  const auto messages = Shown(TDialogKind::Message);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].Text, "The changes were applied.");
  EXPECT_EQ(Jobs().ChangeCount(), 0);
  // An empty log alone would not prove the commit, so the stored row is compared too.
  EXPECT_EQ(ServerDescription(1), "mine, committed");
}

// Unlike the test above, ApplyUpdates is not pressed a second time: the settling has to come from
// connecting again, whichever button causes it.
TEST_F(ApplyRecoveryPageTest, AnotherPressThatConnectsAgainSettlesTheApplyFirst) {
  ApplyAndLoseTheAnswer("settled by another press");
  ASSERT_EQ(Shown(TDialogKind::Exception).size(), 1u);
  Click("Button4");  // the server's date and time: its connect settles the jobs' apply
  EXPECT_EQ(Shown(TDialogKind::Exception).size(), 1u);
  EXPECT_TRUE(Shown(TDialogKind::Reconcile).empty());
  const auto messages = Shown(TDialogKind::Message);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].Text, "The changes were applied.");
  EXPECT_EQ(Jobs().ChangeCount(), 0);
  // With the log empty and no apply id left, there is nothing more to ask the server on a later
  // connect.
  EXPECT_TRUE(Jobs().PendingApplyId().empty());
}

}  // namespace
}  // namespace ds

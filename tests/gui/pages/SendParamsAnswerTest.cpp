// "Insert (sending TParams)" against a server whose TDepartment.Insert answers false. The
// real dsserver answers false only for a list without rows, which the page never sends, so
// the server core runs here with an Insert of its own.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <atomic>
#include <optional>

#include "container/DMClient.h"
#include "pages/SendParamsPage.h"
#include "platform/ui/RecordingDialogService.h"
#include "platform/wire/Scram.h"
#include "server/core/InMemoryUserDirectory.h"
#include "server/core/Server.h"
#include "TestThread.h"

namespace ds {
namespace {

using server::TMethodContext;
using wire::TDataType;
using wire::TParamDirection;

// The parameter is the answer the server's Insert gives. Each test gets its own server on a thread
// of its own, with a real client connection to it, and the page's dialogs are recorded instead of
// shown.
class SendParamsAnswerTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // Must match the user name and password the client is given below, or Open cannot log in.
    FUsers->PutUser("u", wire::MakeScramVerifier("p"));
    FRegistry.Register("TDepartment", "Insert",
                       {{"sParams", TDataType::Reader, TParamDirection::In},
                        {"ReturnValue", TDataType::Boolean, TParamDirection::Return}},
                       [this](TMethodContext& c) {
                         // Runs on the server's side while the test body is on another thread,
                         // hence the atomic counter.
                         ++FCalls;
                         c.SetResult(wire::TWireValue::Boolean(GetParam()));
                       });
    server::TServerConfig config;
    // Port 0 lets the system choose a free port, so the client has to ask FServer for the number
    // actually in use.
    config.Port = 0;
    config.Threads = 1;
    FServer = std::make_unique<server::TServer>(config, FRegistry, FUsers, FLog);
    FThread.emplace([this] { FServer->Run(); });
    TNameValueList& params = FContainer.MyDSServer->Params();
    params.SetValue("HostName", "127.0.0.1");
    params.SetValue("Port", std::to_string(FServer->Port()));
    params.SetValue("DSAuthenticationUser", "u");
    params.SetValue("DSAuthenticationPassword", "p");
    FContainer.MyDSServer->Open();
    FPage.SetContainer(&FContainer);
  }
  void TearDown() override {
    // The client leaves first, then the server is told to stop, and Join waits until Run has
    // returned, so that FServer is not destroyed under it.
    FContainer.MyDSServer->Close();
    FServer->Stop();
    if (FThread) FThread->Join();
  }

  // Members are destroyed from the bottom up, so the order matters: the page goes before its
  // container, the dialog scope before the service it refers to, and the thread before the server
  // it runs.
  std::shared_ptr<server::TInMemoryUserDirectory> FUsers = std::make_shared<server::TInMemoryUserDirectory>();
  server::TMethodRegistry FRegistry;
  server::TServerLog FLog;
  std::unique_ptr<server::TServer> FServer;
  std::optional<test::TTestThread> FThread;
  std::atomic<int> FCalls{0};
  TRecordingDialogService FDialogs;
  TScopedDialogService FScope{FDialogs};
  TDMClientContainer FContainer;
  TSendParamsPage FPage;
};

TEST_P(SendParamsAnswerTest, TheMessageSaysWhatTheServerAnswered) {
  // click() calls the connected slots directly, so the remote call is over and its dialog recorded
  // when it returns.
  FPage.findChild<QAbstractButton*>("Button7")->click();
  EXPECT_EQ(FCalls, 1);
  // An answer of false is an ordinary result and must come as a message, not as an exception.
  EXPECT_TRUE(FDialogs.Calls(TDialogKind::Exception).empty());
  const std::vector<TDialogCall> messages = FDialogs.Calls(TDialogKind::Message);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].Text,
            GetParam() ? "Method executed on the server side" : "The server did not insert the department");
}

// Bool() yields false and true, so the test runs once for each answer.
INSTANTIATE_TEST_SUITE_P(Answers, SendParamsAnswerTest, ::testing::Bool());

}  // namespace
}  // namespace ds

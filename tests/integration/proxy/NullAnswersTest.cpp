/*
 * Runs a server on a thread of the test process and calls its two list methods through the client
 * proxy over a loopback connection. Both methods parse their answer from FAnswer when they are
 * called, so a test changes FAnswer to change what the next call gets. The test parameter picks
 * the method that List calls.
 */
#include <gtest/gtest.h>

#include <optional>

#include "platform/dbx/DBXConnection.h"
#include "platform/sys/Exceptions.h"
#include "platform/wire/Scram.h"
#include "proxy/DSClientProxy.h"
#include "server/core/InMemoryUserDirectory.h"
#include "server/core/Server.h"
#include "TestThread.h"

using namespace ds;
using namespace ds::server;
using ds::wire::TDataType;
using ds::wire::TParamDirection;
using ds::wire::TWireValue;

namespace {

// A server whose list methods answer with whatever JSON text the test names, so the
// answers a real store never gives (null, a string) can be seen through the proxy.
class NullAnswers : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    FUsers->PutUser("u", wire::MakeScramVerifier("p"));
    for (const char* method : {"ListofCustomer", "ListofDifferentTypes"}) {
      // The handler captures this and reads FAnswer at call time, so an assignment made after the
      // connection is open still takes effect.
      FRegistry.Register("TDSServerMethods", method, {{"ReturnValue", TDataType::JSONValue, TParamDirection::Return}},
                         [this](TMethodContext& c) {
                           c.SetResult(TWireValue::JSON(TJSONObject::ParseJSONValue(FAnswer)));
                         });
    }
    TServerConfig config;
    // Port 0 lets the system pick a free port, so the client settings below have to ask
    // FServer->Port() for the number.
    config.Port = 0;
    config.Threads = 1;
    FServer = std::make_unique<TServer>(config, FRegistry, FUsers, FLog);
    FThread.emplace([this] { FServer->Run(); });
    TDBXConnectionSettings settings;
    settings.HostName = "127.0.0.1";
    settings.Port = FServer->Port();
    settings.UserName = "u";
    settings.Password = "p";
    FConnection = TDBXConnection::Connect(settings);
  }
  void TearDown() override {
    FConnection.reset();
    // Stop has to come before Join, because the thread is inside FServer->Run().
    FServer->Stop();
    if (FThread) FThread->Join();
  }
  TOwnedOrBorrowed<TJSONArray> List(TDSServerMethodsClient& proxy) {
    return GetParam() == 0 ? proxy.ListofCustomer() : proxy.ListofDifferentTypes();
  }

  std::string FAnswer = "null";
  std::shared_ptr<TInMemoryUserDirectory> FUsers = std::make_shared<TInMemoryUserDirectory>();
  TMethodRegistry FRegistry;
  TServerLog FLog;
  std::unique_ptr<TServer> FServer;
  std::optional<ds::test::TTestThread> FThread;
  std::shared_ptr<TDBXConnection> FConnection;
};

TEST_P(NullAnswers, JSONNullWhereAnArrayIsDueGivesNoArrayWithEitherOwnerFlag) {
  for (bool owner : {true, false}) {
    TDSServerMethodsClient proxy(FConnection.get(), owner);
    EXPECT_EQ(List(proxy).get(), nullptr);
  }
}

TEST_P(NullAnswers, AnotherKindWhereAnArrayIsDueIsATypeAccessError) {
  FAnswer = "\"abc\"";
  TDSServerMethodsClient proxy(FConnection.get());
  EXPECT_THROW(List(proxy), TDBXTypeAccessError);
  // The same proxy is used again, which shows that the type error did not spoil it for a later,
  // well-formed answer.
  FAnswer = "[1]";
  EXPECT_EQ(List(proxy)->Size(), 1);
}

INSTANTIATE_TEST_SUITE_P(ListMethods, NullAnswers, ::testing::Values(0, 1));

}  // namespace

/*
 * Exercises the life of a client connection against a running server: failed logins, opening and
 * closing, and what becomes of the commands and proxies that depend on it. Commands belong to
 * their creator but work through the connection, so closing it has to leave them closed and still
 * valid to hold. Further tests check how errors from the server reach the caller, and that bad
 * text is stopped on the client without costing the session.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "RefusingPort.h"
#include "ServerFixture.h"
#include "platform/dbx/DBXCommand.h"
#include "platform/sys/Exceptions.h"
#include "proxy/DSClientProxy.h"

namespace ds::test {
namespace {

class Connection : public TServerFixture {};

TEST_F(Connection, ARefusedLoginRaisesTheServersMessageAlikeForUserAndPassword) {
  // One pair has a wrong password, the other an unknown user. Both must give the same text, so the
  // reply does not tell whether a user exists.
  const std::pair<const char*, const char*> logins[] = {{"tester", "wrong-password"}, {"nobody", "tester-password"}};
  for (const auto& [user, password] : logins) {
    SCOPED_TRACE(user);
    auto connection = NewConnection(*FServer);
    connection->Params().SetValue("DSAuthenticationUser", user);
    connection->Params().SetValue("DSAuthenticationPassword", password);
    try {
      connection->Open();
      FAIL() << "logged in";
    } catch (const EDSServerError& e) {
      EXPECT_EQ(std::string(e.what()), "Authentication failed");
    }
    EXPECT_FALSE(connection->Connected());
    EXPECT_EQ(connection->DBXConnection(), nullptr);
  }
}

TEST_F(Connection, APortWhereNobodyListensFailsFast) {
  const TRefusingPort nobody;
  auto connection = NewConnection(*FServer);
  connection->Params().SetValue("Port", std::to_string(nobody.Port()));
  // Times the whole attempt: a client that sat out a long timeout would raise the right error and
  // still fail the limit below.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(connection->Open(), EDSTransportError);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
}

TEST_F(Connection, OpenTwiceKeepsTheConnectionAndCloseNotifiesWhileItIsStillThere) {
  auto connection = Open();
  TDBXConnection* dbx = connection->DBXConnection();
  ASSERT_NE(dbx, nullptr);
  // Opening an open connection must do nothing; a reconnect would put another object in place of
  // dbx.
  connection->Open();
  EXPECT_EQ(connection->DBXConnection(), dbx);

  TDBXConnection* seenOnClose = nullptr;
  int connects = 0;
  // The listener looks at the connection while it is being told, so seeing dbx proves that the
  // notice comes before the release.
  connection->AddBeforeDisconnect([&] { seenOnClose = connection->DBXConnection(); });
  // Added after the first Open, so it counts just the reopening further down, hence 1.
  connection->AddAfterConnect([&] { ++connects; });
  connection->Close();
  // After Close dbx serves as an address to compare and must not be dereferenced.
  EXPECT_EQ(seenOnClose, dbx);
  EXPECT_FALSE(connection->Connected());
  connection->Close();
  connection->Open();
  EXPECT_EQ(connects, 1);
  EXPECT_NE(connection->DBXConnection(), nullptr);
}

TEST_F(Connection, ClosingTheConnectionClosesItsCommandsAndFreesWhatTheyKept) {
  auto connection = Open();
  TDBXConnection* dbx = connection->DBXConnection();
  // The test owns the command, so the object outlives Close and can be asked about its state
  // afterwards.
  std::unique_ptr<TDBXCommand> command = dbx->CreateCommand();
  command->SetCommandType(kDBXServerMethodCommandType);
  command->SetText("TDSServerMethods.ListofCustomer");
  command->Prepare();
  command->ExecuteUpdate();
  // The method's result sits in parameter 0, so the command holds a JSON array at the moment the
  // connection closes.
  ASSERT_TRUE(command->Parameters().Parameter(0).Value().GetJSONValue()->Is<TJSONArray>());

  // Has made no call yet, so it covers a proxy whose first call comes after the closing.
  TDSServerMethodsClient unused(dbx);
  connection->Close();
  EXPECT_TRUE(command->IsClosed());
  EXPECT_EQ(command->Connection(), nullptr);
  EXPECT_THROW(command->ExecuteUpdate(), TDBXError);
  EXPECT_THROW(command->Parameters(), TDBXError);
  EXPECT_THROW(unused.GetServerDateTime(), TDBXError) << "a proxy on a closed connection refuses to call";
}

TEST_F(Connection, AServerErrorKeepsTheServersClassNameAndAnUnknownMethodIsReported) {
  auto connection = Open();
  TDSServerMethodsClient proxy(connection->DBXConnection());
  try {
    proxy.ExecuteJob(999);
    FAIL();
  } catch (const EDSServerError& e) {
    EXPECT_FALSE(e.ServerClassName().empty());
    // The name must be that of the exception raised on the server, not of the client class that
    // carries it.
    EXPECT_NE(e.ServerClassName(), "EDSServerError");
  }
  std::unique_ptr<TDBXCommand> command = connection->DBXConnection()->CreateCommand();
  command->SetCommandType(kDBXServerMethodCommandType);
  command->SetText("TDSServerMethods.NoSuchMethod");
  try {
    // An unknown method is reported by Prepare already, before anything is executed.
    command->Prepare();
    FAIL();
  } catch (const EDSServerError& e) {
    EXPECT_EQ(std::string(e.what()), "Server method 'TDSServerMethods.NoSuchMethod' not found");
  }
}

TEST_F(Connection, TextTheServerWouldRefuseIsStoppedBeforeItLeaves) {
  auto connection = Open();
  TDSServerBatchClient proxy(connection->DBXConnection());
  // 0xC3 opens a two-byte UTF-8 sequence, and here the text ends before the second byte.
  EXPECT_THROW(proxy.StartBackup(nullptr, "bad\xC3"), TDBXError) << "malformed UTF-8";
  // A new proxy on the same connection would fail if the bad text had reached the server and ended
  // the session.
  TDSServerMethodsClient after(connection->DBXConnection());
  EXPECT_NO_THROW(after.GetServerDateTime()) << "the session was not dropped";
}

}  // namespace
}  // namespace ds::test

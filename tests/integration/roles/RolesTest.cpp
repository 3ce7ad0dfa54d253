// Roles against the real dsserver on both stores: what a reader may not do is refused before
// anything of it runs, and role changes, locks and removals made with dsserver's commands
// hold for live sessions on another server at their next call; a user's new password never
// crosses the wire.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "FaultClients.h"
#include "LoopbackProxy.h"
#include "PostgresProcess.h"
#include "ReaderServerFixture.h"
#include "RolesTestSupport.h"
#include "WireSession.h"
#include "platform/dbx/DBXMemoryReader.h"
#include "platform/sys/Exceptions.h"
#include "proxy/DSClientProxy.h"

namespace ds::test {
namespace {

// Turns the outcome of a call into text, so that one comparison checks both that it was refused
// and why. A call that returns normally gives "(no error)", which matches none of the expected
// refusals. Anything thrown that is not an Exception passes through and fails the test.
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no error)";
}

TDBXValueType AnsiColumn(const char* name) {
  TDBXValueType column;
  column.Name = name;
  column.DataType = TDBXDataType::AnsiString;
  return column;
}

// One row of one column, enough to give InsertAsDBXReader an argument. The caller owns the reader
// and must keep it until the call has run.
std::unique_ptr<TDBXMemoryReader> OneDepartment() {
  auto reader = std::make_unique<TDBXMemoryReader>(std::vector<TDBXValueType>{AnsiColumn("DEPARTMENT")});
  reader->AddRow()[0].SetAnsiString("Readers' Corner");
  return reader;
}

using ReaderRole = TReaderServerFixture;

TEST_P(ReaderRole, EveryChangeIsRefusedWithItsRoleAndTheStoreStaysAsItWasWhileReadsWork) {
  TJobsClient rita(FServer->Port(), "rita", "rita-password");
  rita.Jobs.Open();  // a dataset read
  EXPECT_EQ(rita.Jobs.RecordCount(), 12);
  TDSServerMethodsClient methods(rita.Connection->DBXConnection(), false);
  EXPECT_NO_THROW(methods.GetServerDateTime());
  EXPECT_NO_THROW(methods.ListofCustomer());
  TDepartmentClient departments(rita.Connection->DBXConnection(), false);
  EXPECT_NO_THROW(departments.OrderByField());
  // Asked of the server, not taken from rita's dataset, which is about to hold her own edit of the
  // same row.
  const std::string before = ServerJobField(FServer->Port(), *FServer, 6, "JOBNAME");

  // The edit stays in the client's change log until ApplyUpdates; it gives the first refused call
  // something to send.
  rita.Set(6, "JOBNAME", "changed by a reader");
  const std::unique_ptr<TDBXMemoryReader> department = OneDepartment();
  // The lambdas capture by reference and run only in the loop below, so the clients and the
  // department have to outlive it. Role is the one the refusal must name.
  const struct {
    const char* Method;
    const char* Role;
    std::function<void()> Call;
  } refused[] = {
      {"TDMMainServerModule.AS_ApplyUpdates", "editor", [&] { rita.Jobs.ApplyUpdates(-1); }},
      {"TDepartment.InsertAsDBXReader", "editor", [&] { departments.InsertAsDBXReader(*department); }},
      {"TDepartment.DepartmentOrderByName", "editor", [&] { departments.DepartmentOrderByName(); }},
      {"TDSServerMethods.ExecuteJob", "editor", [&] { methods.ExecuteJob(1); }},
      {"TDSServerBatch.StartBackup", "admin", [&] { RunBackup(*rita.Connection, [](int) {}, "by-rita.db"); }},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.Method);
    // The whole message is compared. For ExecuteJob it is "User 'rita' may not call
    // TDSServerMethods.ExecuteJob (it needs the role editor)".
    EXPECT_EQ(MessageOf(c.Call),
              std::string("User 'rita' may not call ") + c.Method + " (it needs the role " + c.Role + ")");
  }
  // Nothing of them ran: the change stays in the log, the row, order and folder as they were.
  EXPECT_EQ(rita.Jobs.ChangeCount(), 1);
  EXPECT_EQ(ServerJobField(FServer->Port(), *FServer, 6, "JOBNAME"), before);
  // DepartmentOrderByName would have turned this into DEPARTMENT.
  EXPECT_EQ(departments.OrderByField(), "LOCATION");
  EXPECT_FALSE(std::filesystem::exists(FServer->BackupDir() / "by-rita.db"));
  const auto entries = AuditEntries(*FServer, FUri, {"--user", "rita"});
  // One refusal for each of the five rows of the table. The entries were fetched before the
  // promotion below, so the editor's apply cannot be among them.
  EXPECT_EQ(Matching(entries, {"\"action\":\"call\"", "\"outcome\":\"refused\""}).size(), 5u);
  for (const char* action : {"\"apply\"", "\"insert\"", "\"order\"", "\"job\"", "\"backup\""})
    EXPECT_TRUE(Matching(entries, {std::string("\"action\":") + action}).empty()) << action;
  // The session goes on, and the same user as editor may apply.
  ASSERT_EQ(RunStoreCommand("usermod", *FServer, FUri, {"--user", "rita", "--role", "editor"}).first, 0);
  // Sends the change kept in the log since the refusal, over the same connection: the new role
  // counts without a new login or a second edit.
  EXPECT_EQ(rita.Jobs.ApplyUpdates(-1), 0);
  EXPECT_EQ(ServerJobField(FServer->Port(), *FServer, 6, "JOBNAME"), "changed by a reader");
}

INSTANTIATE_TEST_SUITE_P(Stores, ReaderRole, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PostgreSQL" : "SQLite"; });

// On PostgreSQL the changes are made on one server's store and the session lives on another;
// on SQLite the changes come from dsserver's commands, another process on the same file.
class StandingAcrossServers : public ::testing::TestWithParam<bool> {
 protected:
  // On PostgreSQL both servers get the same URI, and the second adds no user because the first has
  // already put it into the shared store. On SQLite FUri stays empty, which makes the store
  // commands use the first server's database file.
  void SetUp() override {
    TDsServerOptions options;
    if (GetParam()) options.StoreUri = FUri = TPostgresProcess::Shared().CreateDatabase();
    FFirst = std::make_unique<TDsServerProcess>(options);
    options.AddUser = false;
    if (GetParam()) FSecond = std::make_unique<TDsServerProcess>(options);
  }
  // On SQLite this is the first server again, so the test body needs no branch for the store.
  TDsServerProcess& Second() { return FSecond ? *FSecond : *FFirst; }
  std::string FUri;
  std::unique_ptr<TDsServerProcess> FFirst, FSecond;
};

// Commands go to the first server's store while the session lives on the second. Each change is
// checked on a session that was already open when it was made, so the order of the steps matters:
// reader, editor, locked, unlocked, removed.
TEST_P(StandingAcrossServers, RoleLockAndRemovalHoldForALiveSessionAtItsNextCall) {
  const std::string& uri = FUri;
  TDsServerProcess& first = *FFirst;
  TDsServerProcess& second = Second();
  first.AddUser("rita", "rita-password", "reader");
  auto session = NewConnection(second.Port(), "rita", "rita-password");
  session->Open();
  TDSServerMethodsClient methods(session->DBXConnection(), false);
  EXPECT_NE(MessageOf([&] { methods.ExecuteJob(1); }).find("needs the role editor"), std::string::npos);

  ASSERT_EQ(RunStoreCommand("usermod", first, uri, {"--user", "rita", "--role", "editor"}).first, 0);
  EXPECT_NO_THROW(methods.ExecuteJob(1));

  ASSERT_EQ(RunStoreCommand("usermod", first, uri, {"--user", "rita", "--lock"}).first, 0);
  // A reader may call GetServerDateTime too, so this refusal can only come from the lock, not from
  // the role.
  EXPECT_EQ(MessageOf([&] { methods.GetServerDateTime(); }), "The user 'rita' is locked out");
  EXPECT_EQ(MessageOf([&] { ConnectAndLogin(second.Port(), "rita", "rita-password"); }),
            "The user 'rita' is locked out");
  // A wrong password says nothing of the lock.
  EXPECT_EQ(MessageOf([&] { ConnectAndLogin(first.Port(), "rita", "wrong"); }), "Authentication failed");

  ASSERT_EQ(RunStoreCommand("usermod", first, uri, {"--user", "rita", "--unlock"}).first, 0);
  // Assigning the new connection destroys the old one, on which methods was built. From here on
  // only the client named again may be used.
  session = NewConnection(second.Port(), "rita", "rita-password");
  session->Open();
  TDSServerMethodsClient again(session->DBXConnection(), false);
  EXPECT_NO_THROW(again.GetServerDateTime());

  auto [listed, list] = RunStoreCommand("userlist", first, uri, {"--json"});
  ASSERT_EQ(listed, 0) << list;
  // The text stops after "20", so a login time in any year from 2000 to 2099 matches, but a
  // missing one does not.
  EXPECT_NE(list.find(R"({"user":"rita","role":"editor","locked":false,"lastLogin":"20)"), std::string::npos) << list;
  // The wrong password counted; the locked user's good proof did not, and the next login cleared it.
  EXPECT_NE(list.find(R"("failedLogins":0})"), std::string::npos) << list;
  EXPECT_NE(list.find(R"({"user":"tester","role":"admin")"), std::string::npos) << list;

  ASSERT_EQ(RunStoreCommand("userdel", first, uri, {"--user", "rita"}).first, 0);
  EXPECT_EQ(MessageOf([&] { again.GetServerDateTime(); }), "The user 'rita' no longer exists");
  // A removed user gets the same answer as a wrong password, so a login does not tell which names
  // exist.
  EXPECT_EQ(MessageOf([&] { ConnectAndLogin(first.Port(), "rita", "rita-password"); }), "Authentication failed");
  list = RunStoreCommand("userlist", first, uri).second;
  EXPECT_EQ(list.find("rita"), std::string::npos) << list;
  // Commands on a user that is not there fail, and record nothing.
  EXPECT_EQ(RunStoreCommand("userdel", first, uri, {"--user", "rita"}).first, 1);
  EXPECT_EQ(RunStoreCommand("usermod", first, uri, {"--user", "nobody", "--lock"}).first, 1);
  // The entries outlast the user they are about. One locked call, one removed call and one locked
  // login are expected, one for each refusal above; the wrong password given during the lock must
  // not count as a locked login.
  const auto entries = AuditEntries(first, uri, {"--user", "rita"});
  EXPECT_EQ(Matching(entries, {"\"action\":\"call\"", "\"outcome\":\"locked\""}).size(), 1u);
  EXPECT_EQ(Matching(entries, {"\"action\":\"call\"", "\"outcome\":\"removed\""}).size(), 1u);
  EXPECT_EQ(Matching(entries, {"\"action\":\"login\"", "\"outcome\":\"locked\""}).size(), 1u);
  // Read without --user, so the entry is found whichever user it is filed under. The second
  // userdel, which failed, must not have added another.
  EXPECT_EQ(Matching(AuditEntries(first, uri), {"\"action\":\"userdel\""}).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Stores, StandingAcrossServers, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PostgreSQL" : "SQLite"; });

TEST(UserManagement, AStoreOutageDelaysNoCallThatNeedsNoStoreOnAnotherSession) {
  TPostgresProcess database;  // of this test alone: it is stopped and started again
  TDsServerOptions options;
  options.StoreUri = database.CreateDatabase();
  options.ExtraArgs = {"--store-wait", "20"};
  TDsServerProcess server(options);
  auto waiting = NewConnection(server.Port(), server.User(), server.Password());
  auto other = NewConnection(server.Port(), server.User(), server.Password());
  waiting->Open();
  other->Open();
  TDSServerMethodsClient job(waiting->DBXConnection(), false), clock(other->DBXConnection(), false);
  // Made while the store is still up, so that the server already knows this session's user when
  // the outage begins.
  EXPECT_NO_THROW(clock.GetServerDateTime());

  database.Stop();
  // One session's call waits for the store to come back ...
  std::thread running([&] { EXPECT_NO_THROW(job.ExecuteJob(1)); });
  // Gives the job call time to reach the server and start waiting; otherwise the clock calls might
  // be over before it and prove nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // ... while the other's calls, which need none, are answered from what the server knows.
  const auto start = std::chrono::steady_clock::now();
  // The store starts again only after this loop, so a call that waited for it, or queued behind
  // the job call, would have to sit out the store wait and break the limit below.
  for (int i = 0; i < 3; ++i) EXPECT_NO_THROW(clock.GetServerDateTime());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  database.Start();
  // Joined only after the restart, which is what lets the job call finish. The checks since the
  // thread began are all EXPECT, which do not return early; leaving the test with the thread
  // unjoined would end the process.
  running.join();
}

// Exit status 2 means the command line itself was refused. User x does not exist here, and a
// well-formed usermod on a missing user exits with 1, so the two cases cannot be confused.
TEST(UserManagement, CommandLinesThatCannotMeanAnythingAreRefused) {
  TDsServerProcess server;
  for (const std::vector<std::string>& more : std::vector<std::vector<std::string>>{
           {"--user", "x"},                              // usermod with nothing to change
           {"--user", "x", "--role", "boss"},            // no such role
           {"--user", "x", "--lock", "--unlock"},
           {"--role", "admin"},                          // no user
       }) {
    EXPECT_EQ(RunStoreCommand("usermod", server, {}, more).first, 2) << more.back();
  }
  EXPECT_EQ(RunStoreCommand("userlist", server, {}, {"--lock"}).first, 2);
  EXPECT_EQ(RunStoreCommand("audit", server, {}, {"--since", "yesterday"}).first, 2);
}

TEST(Passwd, TheNewVerifierReplacesTheOldPasswordAndNeitherPasswordCrossesTheWire) {
  TDsServerProcess server;
  TLoopbackProxy link(server.Port());
  // dscli connects to the recording proxy instead of the server, so its whole conversation is
  // captured. The logins further down go straight to the server and stay out of the capture.
  const TDscliRun run = RunDscli({"--port", std::to_string(link.Port()), "--user", server.User(), "passwd"},
                                 {{"DSCLI_PASSWORD", server.Password()}, {"DSCLI_NEW_PASSWORD", "brand-new-secret"}});
  ASSERT_EQ(run.Exit, 0) << run.Err;
  EXPECT_EQ(run.Out, "password changed\n");
  EXPECT_EQ(MessageOf([&] { ConnectAndLogin(server.Port(), server.User(), server.Password()); }),
            "Authentication failed");
  EXPECT_NO_THROW(ConnectAndLogin(server.Port(), server.User(), "brand-new-secret"));
  const std::string wire = link.ClientBytes() + link.ServerBytes();
  // Finding the method's name shows that the capture holds the call in readable form; without
  // this, the missing passwords below would prove nothing.
  ASSERT_NE(wire.find("TDSUserMethods.ChangePassword"), std::string::npos);
  EXPECT_EQ(wire.find(server.Password()), std::string::npos);
  EXPECT_EQ(wire.find("brand-new-secret"), std::string::npos);
  const auto entries = AuditEntries(server, {});
  EXPECT_EQ(Matching(entries, {"\"action\":\"passwd\"", "\"outcome\":\"ok\""}).size(), 1u);
  for (const std::string& entry : entries) EXPECT_EQ(entry.find("brand-new-secret"), std::string::npos);
}

TEST(Passwd, AVerifierOfTheWrongFormOrTooFewIterationsIsRefused) {
  TDsServerProcess server;
  auto connection = NewConnection(server.Port(), server.User(), server.Password());
  connection->Open();
  const std::string key(44, 'A');  // base64 of 32 zero bytes, less its padding
  // 44 base64 characters are 11 groups of 3 bytes: 33 bytes, or 32 when the last character is "=".
  // A key must have exactly this form.
  const std::string good = std::string(43, 'A') + "=";
  // Each case spoils one value and keeps the others valid, so the expected fragment of the message
  // shows which check refused it. "AAAA", for instance, is only 3 bytes long.
  const struct {
    std::string Salt;
    int Iterations;
    std::string Stored, Server, Expected;
  } cases[] = {
      {"c2FsdHNhbHRzYWx0c2FsdA==", 1000, good, good, "iteration count must be from 4096"},
      {"c2FsdA==", 4096, good, good, "salt of the new verifier"},
      {"not base64!", 4096, good, good, "salt of the new verifier"},
      {"c2FsdHNhbHRzYWx0c2FsdA==", 4096, "AAAA", good, "StoredKey of the new verifier"},
      {"c2FsdHNhbHRzYWx0c2FsdA==", 4096, good, key, "ServerKey of the new verifier"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Expected);
    // The command is built by hand so that malformed values can be sent. The code adds no
    // parameters itself, so Prepare must come before positions 0 to 3 are filled: salt,
    // iterations, StoredKey, ServerKey.
    std::unique_ptr<TDBXCommand> command = connection->DBXConnection()->CreateCommand();
    command->SetCommandType(kDBXServerMethodCommandType);
    command->SetText("TDSUserMethods.ChangePassword");
    command->Prepare();
    command->Parameters().Parameter(0).Value().SetWideString(c.Salt);
    command->Parameters().Parameter(1).Value().SetInt32(c.Iterations);
    command->Parameters().Parameter(2).Value().SetWideString(c.Stored);
    command->Parameters().Parameter(3).Value().SetWideString(c.Server);
    EXPECT_NE(MessageOf([&] { command->ExecuteUpdate(); }).find(c.Expected), std::string::npos);
  }
  // The old password still works, so none of the refused verifiers was stored.
  EXPECT_NO_THROW(ConnectAndLogin(server.Port(), server.User(), server.Password()));
}

}  // namespace
}  // namespace ds::test

// The real dsserver binary, reached over a raw socket.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "DsServerProcess.h"
#include "ServerTestClient.h"
#include "TempFolder.h"
#include "WireSession.h"
#include "platform/wire/MessageCodec.h"
#include "platform/wire/WireErrors.h"

using namespace ds;
using namespace ds::wire;
using namespace ds::test;

namespace {

// One server for the suite: starting it is the slow part.
class DsServerBinaryTest : public ::testing::Test {
 protected:
  // Runs once before the first test of this fixture. The tests below share this process and so
  // must leave it serving; the one that stops a server starts its own.
  static void SetUpTestSuite() { FServer = new TDsServerProcess(); }
  static void TearDownTestSuite() {
    delete FServer;
    FServer = nullptr;
  }

  // Opens a fresh connection on each call, so a test can hold two sessions side by side and see
  // that ending one leaves the other alone.
  static std::unique_ptr<TClientTransport> Login() {
    return ConnectAndLogin(FServer->Port(), FServer->User(), FServer->Password());
  }
  // The server still serves others: a new login and a request succeed.
  static void ExpectServing() {
    auto t = Login();
    // This new session has prepared nothing, so 1 names no open command; the close is still
    // expected to be answered with an ok, which makes it a cheap request to probe with.
    t->Send(TCloseCommandMsg{1});
    EXPECT_TRUE(std::holds_alternative<TOkMsg>(t->Receive()));
  }
  // Logs in and returns the error the server refused with (empty class when it did not).
  static EDSServerError LoginFailure(const std::string& user, const std::string& password) {
    auto t = ConnectRaw(FServer->Port());
    try {
      Authenticate(*t, user, password);
    } catch (const EDSServerError& e) {
      // The error alone is not enough: the next read must fail as well, which shows that the
      // server closed the connection after refusing.
      EXPECT_THROW(t->ReceivePayload(), EDSTransportError) << "connection stays open after a failed login";
      return e;
    }
    // Reached only when the login went through. The empty class then fails the caller's
    // comparison, instead of an exception ending the test early.
    return EDSServerError("", "logged in");
  }

  static TDsServerProcess* FServer;
};
TDsServerProcess* DsServerBinaryTest::FServer = nullptr;

TEST_F(DsServerBinaryTest, NothingIsServedBeforeLogin) {
  struct TCase {
    const char* Name;
    TMessage Message;
  };
  std::vector<TCase> cases;
  cases.push_back({"prepare", TPrepareMsg{"TDSServerMethods.GetServerDateTime"}});
  cases.push_back({"execute", TExecuteMsg{1, {}}});
  cases.push_back({"fetch", TFetchMsg{1}});
  cases.push_back({"finish before start", TAuthFinishMsg{"c=biws,r=x,p=AAAA"}});
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A refusal closes the connection, so each case needs its own; otherwise the second would fail
    // for the first one's reason.
    auto t = ConnectRaw(FServer->Port());
    t->Send(c.Message);
    ExpectFatalThenClosed(*t, "Authentication required");
  }
  ExpectServing();
}

TEST_F(DsServerBinaryTest, WrongPasswordAndUnknownUserFailAlike) {
  const auto start = std::chrono::steady_clock::now();
  // The three attempts differ in what is wrong: the password, the user name (with a valid
  // password), and an empty password. Class and text must match in all of them, so a client can't
  // tell whether a user exists.
  const EDSServerError wrong = LoginFailure(FServer->User(), "not the password");
  const EDSServerError unknown = LoginFailure("nobody-" + FServer->User(), FServer->Password());
  const EDSServerError empty = LoginFailure(FServer->User(), "");
  // The attempts run one after another, so their delays add up: 3 * 400 ms gives at least 1200 ms.
  // Only a lower bound is checked, so a slow machine doesn't fail the test.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3 * 400));  // delayed
  for (const EDSServerError* e : {&wrong, &unknown, &empty}) {
    EXPECT_EQ(e->ServerClassName(), "EDSAuthenticationError");
    EXPECT_STREQ(e->what(), "Authentication failed");
  }
  EXPECT_NO_THROW(Login());
}

TEST_F(DsServerBinaryTest, OverLimitFrameClosesOnlyThatConnection) {
  auto bystander = Login();
  auto t = Login();
  // Header of one byte more than the limit; the payload is never waited for.
  const uint32_t n = kMaxFrameSize + 1;
  // The length goes out highest byte first, each cast keeping the low eight bits of the shifted
  // value: 0x1234 would be sent as 00 00 12 34.
  t->SendRaw(std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                         static_cast<char>(n)});
  t->SendRaw(std::string(64 * 1024, 'x'));
  ExpectFatalThenClosed(*t, "exceeds the limit");
  bystander->Send(TCloseCommandMsg{1});
  EXPECT_TRUE(std::holds_alternative<TOkMsg>(bystander->Receive()));
}

TEST_F(DsServerBinaryTest, GarbageGetsAnErrorAndAClose) {
  struct TCase {
    const char* Name;
    std::string Bytes;
    const char* Expected;
  };
  // Puts a correct length in front of the payload, so that such a case fails on its content and
  // not on its framing.
  auto frame = [](std::string payload) {
    std::string out;
    AppendFrame(out, payload);
    return out;
  };
  // The first two cases are raw bytes without a frame of their own. The server reads "GET " as a
  // length, 0x47455420 or 1195725856, far over the limit; four zero bytes announce a payload of
  // length 0. The 5000 letters go over the 4096 bytes allowed before login, a smaller limit than a
  // logged-in session has.
  const std::vector<TCase> cases = {
      {"HTTP request", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "exceeds the limit"},
      {"empty frame", std::string(4, '\0'), "Empty frame"},
      {"not JSON", frame("\x01\x02\x03 binary"), "invalid JSON"},
      {"JSON but not an object", frame("[1,2,3]"), "JSON object"},
      {"no op", frame("{\"scram\":\"n,,n=a,r=b\"}"), "missing \"op\""},
      {"wrong member type", frame("{\"op\":\"auth-start\",\"scram\":42}"), "must be a string"},
      {"big frame before login", frame("{\"op\":\"auth-start\",\"scram\":\"" + std::string(5000, 'a') + "\"}"),
       "exceeds the limit of 4096"},
      {"deep nesting", frame("{\"a\":" + std::string(100, '[') + std::string(100, ']') + "}"), "nested too deep"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto t = ConnectRaw(FServer->Port());
    t->SendRaw(c.Bytes);
    ExpectFatalThenClosed(*t, c.Expected);
  }
  ExpectServing();
}

TEST_F(DsServerBinaryTest, ClientVanishingMidLoginOrMidFrameLeavesTheServerServing) {
  {
    auto t = ConnectRaw(FServer->Port());
    t->Send(TAuthStartMsg{"n,,n=" + FServer->User() + ",r=abcdefgh"});
    EXPECT_TRUE(std::holds_alternative<TAuthChallengeMsg>(t->Receive()));
  }  // gone before the proof
  {
    auto t = Login();
    // The explicit count of 10 is needed because the text starts with zero bytes, where a plain C
    // string would end. The header 00 00 10 00 announces 4096 bytes and only 6 follow, so the
    // server is left waiting for the rest when the client goes.
    t->SendRaw(std::string("\0\0\x10\0{\"op\":", 10));  // half a frame
  }
  ExpectServing();
  EXPECT_TRUE(FServer->Running());
}

TEST_F(DsServerBinaryTest, StopsCleanlyOnSigterm) {
  // A server of its own, as stopping the shared one would break the tests that run after this. The
  // client stays connected across the stop, to see its connection end.
  TDsServerProcess server;
  auto t = ConnectAndLogin(server.Port(), server.User(), server.Password());
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_THROW(t->ReceivePayload(), EDSTransportError);
}

TEST(DsServerCommandLineTest, RefusesToStartWithoutAnyUser) {
  TDsServerOptions noUser;
  noUser.AddUser = false;
  EXPECT_THROW(TDsServerProcess{noUser}, std::runtime_error);
  const TTempFolder folder;
  // The constructor above only shows that the start failed; this run gives the exit status and the
  // text. The database lies in a new folder, so it can't hold a user from elsewhere.
  const auto [code, output] = TDsServerProcess::RunOnce({"--db", (folder.Path() / "nouser.db").string(), "--port", "0"});
  EXPECT_EQ(code, 2);
  EXPECT_NE(output.find("dsserver useradd --db"), std::string::npos) << output;
}

TEST(DsServerCommandLineTest, InitialPasswordFileAddsTheFirstUser) {
  const TTempFolder folder;
  const std::string pwFile = (folder.Path() / "initial-pw").string();
  {
    std::ofstream(pwFile) << "first-secret\n";
  }
  TDsServerOptions options;
  options.AddUser = false;
  options.Env = {{"DSSERVER_INITIAL_PASSWORD_FILE", pwFile}, {"DSSERVER_INITIAL_USER", "boss"}};
  TDsServerProcess server(options);
  EXPECT_NO_THROW(ConnectAndLogin(server.Port(), "boss", "first-secret"));
  // The file ends in a newline but the login above goes without it, so the server must strip it.
  // The password must not turn up in what the server prints either.
  EXPECT_EQ(server.Output().find("first-secret"), std::string::npos);
}

TEST(DsServerCommandLineTest, UseraddReadsThePasswordFromStdinAndNeverFromArguments) {
  TDsServerProcess server;
  const std::string db = server.DatabasePath().string();
  // The user is added to the database of a server that is already running, and the login below
  // must work without a restart.
  auto [code, output] = TDsServerProcess::RunOnce({"useradd", "--db", db, "--user", "carol"}, "from-stdin\n");
  ASSERT_EQ(code, 0) << output;
  EXPECT_NO_THROW(ConnectAndLogin(server.Port(), "carol", "from-stdin"));

  // In order: a password given as an argument, no user name, a port above 65535, no database, and
  // an unknown option. Each must end with status 2 and a pointer to the help.
  const std::vector<std::vector<std::string>> refused = {
      {"useradd", "--db", db, "--user", "dave", "--password", "x"},
      {"useradd", "--db", db},
      {"--db", db, "--port", "70000"},
      {"--port", "0"},
      {"--db", db, "--bogus"},
  };
  for (const auto& args : refused) {
    std::tie(code, output) = TDsServerProcess::RunOnce(args);
    EXPECT_EQ(code, 2) << output;
    EXPECT_NE(output.find("See \"dsserver --help\""), std::string::npos) << output;
    EXPECT_EQ(output.find("usage:"), std::string::npos) << "the message, not the whole usage:\n" << output;
  }
}

}  // namespace

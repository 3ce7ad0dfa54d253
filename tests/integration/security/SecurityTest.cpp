// Security properties of the real server and the client library: secrets stay off the
// wire and out of the log, logins fail alike and slowly, nothing is served before the
// login, and client text never picks a path or reaches SQL except through the catalogue.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "FaultClients.h"
#include "LoopbackProxy.h"
#include "WireSession.h"
#include "platform/sys/Exceptions.h"
#include "platform/wire/Frame.h"
#include "platform/wire/Scram.h"
#include "platform/wire/WireErrors.h"
#include "proxy/DSClientProxy.h"

namespace ds::test {
namespace {

namespace fs = std::filesystem;
using namespace ds::wire;
using Clock = std::chrono::steady_clock;

constexpr const char* kPassword = "Corr3ct-Horse-Battery-7731";
constexpr const char* kWrongPassword = "Wr0ng-Guess-Plugh-5519";

class Security : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TDsServerOptions options;
    options.Password = kPassword;
    options.ExtraArgs = {"--verbose"};
    Server = std::make_unique<TDsServerProcess>(options);
  }
  static void TearDownTestSuite() { Server.reset(); }

  // The message of a login that fails, or "" when it succeeds.
  static std::string LoginFailure(uint16_t port, const std::string& user, const std::string& password) {
    auto connection = NewConnection(port, user, password);
    try {
      connection->Open();
    } catch (const Exception& e) {
      return e.Message();
    }
    return "";
  }

  // A prepared-and-executed call on a raw session; the reply (result or error).
  static TMessage RawCall(TClientTransport& t, const std::string& text, std::vector<TOrdinalValue> args) {
    t.Send(TPrepareMsg{text});
    TMessage prepared = t.Receive();
    if (!std::holds_alternative<TPreparedMsg>(prepared)) return prepared;
    t.Send(TExecuteMsg{std::get<TPreparedMsg>(prepared).Command, std::move(args)});
    return t.Receive();
  }

  static int JobCount() {
    TJobsClient client(Server->Port(), Server->User(), Server->Password());
    client.Jobs.Open();
    return client.Jobs.RecordCount();
  }

  static inline std::unique_ptr<TDsServerProcess> Server;
};

TEST_F(Security, PasswordsNeverCrossTheWireNorReachTheLog) {
  TLoopbackProxy proxy(Server->Port());
  EXPECT_EQ(LoginFailure(proxy.Port(), Server->User(), kPassword), "");
  EXPECT_NE(LoginFailure(proxy.Port(), Server->User(), kWrongPassword), "");
  EXPECT_NE(LoginFailure(proxy.Port(), "nobody", kWrongPassword), "");
  {
    auto connection = NewConnection(proxy.Port(), Server->User(), kPassword);
    connection->Open();
    TDSServerMethodsClient methods(connection->DBXConnection());
    methods.GetServerDateTime();
  }
  const std::string wire = proxy.ClientBytes();
  ASSERT_NE(wire.find("auth-finish"), std::string::npos) << "the relay saw the logins";
  const std::string log = Server->Output();
  ASSERT_NE(log.find("logged in"), std::string::npos) << "the verbose log is captured: " << log;
  for (const std::string secret : {kPassword, kWrongPassword}) {
    for (const std::string& form : {secret, Base64Encode(secret)}) {
      EXPECT_EQ(wire.find(form), std::string::npos) << form << " on the wire";
      EXPECT_EQ(log.find(form), std::string::npos) << form << " in the log";
    }
  }
}

TEST_F(Security, WrongPasswordAndUnknownUserGetOneMessageThatNamesNeither) {
  const std::string wrong = LoginFailure(Server->Port(), Server->User(), kWrongPassword);
  const std::string unknown = LoginFailure(Server->Port(), "no-such-user", kWrongPassword);
  EXPECT_EQ(wrong, unknown);
  EXPECT_NE(wrong, "");
  for (const char* hint : {"no-such-user", "exist", "unknown", "password"})
    EXPECT_EQ(unknown.find(hint), std::string::npos) << unknown;
}

TEST_F(Security, EveryFailedLoginIsSlowedDown) {
  // Each failure costs the server's delay (about half a second), so guessing is slow.
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    const auto start = Clock::now();
    EXPECT_NE(LoginFailure(Server->Port(), Server->User(), kWrongPassword), "");
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(400));
  }
}

TEST_F(Security, ASessionThatHasNotLoggedInCanCallNothing) {
  struct TCase {
    const char* Name;
    bool StartLogin;  // send auth-start first, then the request instead of auth-finish
    std::function<TMessage()> Request;
  };
  const TCase cases[] = {
      {"prepare first", false, [] { return TMessage{TPrepareMsg{"TDSServerMethods.GetServerDateTime"}}; }},
      {"close-command first", false, [] { return TMessage{TCloseCommandMsg{1}}; }},
      {"close-reader first", false, [] { return TMessage{TCloseReaderMsg{1}}; }},
      {"callback answer first", false, [] { return TMessage{TCallbackResultMsg{std::make_unique<TJSONTrue>()}}; }},
      {"prepare mid-login", true, [] { return TMessage{TPrepareMsg{"TDSServerMethods.GetServerDateTime"}}; }},
      {"execute mid-login", true, [] { return TMessage{TExecuteMsg{1, {}}}; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto t = ConnectRaw(Server->Port());
    if (c.StartLogin) {
      TScramClient scram(Server->User(), kPassword);
      t->Send(TAuthStartMsg{scram.ClientFirst()});
      ASSERT_TRUE(std::holds_alternative<TAuthChallengeMsg>(t->Receive()));
    }
    t->Send(c.Request());
    TMessage reply = t->Receive();
    ASSERT_TRUE(std::holds_alternative<TErrorMsg>(reply));
    EXPECT_TRUE(std::get<TErrorMsg>(reply).Fatal);
    EXPECT_EQ(std::get<TErrorMsg>(reply).Message, "Authentication required");
    EXPECT_THROW(t->Receive(), Exception) << "the connection is closed";
  }

  // A wrong proof followed at once by a request: only the refusal comes back.
  auto t = ConnectRaw(Server->Port());
  TScramClient scram(Server->User(), kWrongPassword);
  t->Send(TAuthStartMsg{scram.ClientFirst()});
  t->Send(TAuthFinishMsg{scram.ClientFinal(std::get<TAuthChallengeMsg>(t->Receive()).Scram)});
  t->Send(TPrepareMsg{"TDSServerMethods.GetServerDateTime"});
  TMessage reply = t->Receive();
  ASSERT_TRUE(std::holds_alternative<TErrorMsg>(reply));
  EXPECT_EQ(std::get<TErrorMsg>(reply).Message, "Authentication failed");
  EXPECT_THROW(t->Receive(), Exception);
}

// Known defect, enable once fixed: the message decoder parses numbers with RapidJSON's
// full-precision flag, whose parser hits undefined behaviour (clz of 0, huge shifts) on a
// number of many zero digits; under the sanitizers one such frame, before any login,
// ends the server. The frame must get the usual fatal error and the server go on.
TEST_F(Security, ANumberOfManyZeroDigitsBeforeLoginIsRefusedAndTheServerGoesOn) {
  auto t = ConnectRaw(Server->Port());
  t->SendRaw([] {
    std::string frame;
    AppendFrame(frame, R"({"op":"fetch","reader":0.)" + std::string(44, '0') + "}");
    return frame;
  }());
  TMessage reply = t->Receive();
  ASSERT_TRUE(std::holds_alternative<TErrorMsg>(reply));
  EXPECT_TRUE(std::get<TErrorMsg>(reply).Fatal);
  EXPECT_NO_THROW(ConnectAndLogin(Server->Port(), Server->User(), Server->Password()));
}

TEST_F(Security, BackupNamesWithAPathAreRefused) {
  const fs::path outside = Server->Folder() / "escaped.db";
  const std::pair<std::string, const char*> cases[] = {
      {"../escaped.db", "path separator"}, {outside.string(), "path separator"},
      {"sub/escaped.db", "path separator"}, {"./x.db", "path separator"},
      {"..\\escaped.db", "path separator"}, {"..", "\"..\""}, {".", "name a file"}, {"", "empty"},
  };
  auto connection = NewConnection(Server->Port(), Server->User(), Server->Password());
  for (const auto& [name, reason] : cases) {
    SCOPED_TRACE("'" + name + "'");
    std::string message = "<accepted>";
    try {
      RunBackup(*connection, [](int) {}, name);
    } catch (const Exception& e) {
      message = e.Message();
    }
    EXPECT_NE(message.find(reason), std::string::npos) << message;
  }
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(Server->BackupDir() / "sub"));
  // The same connection still backs up under a plain name, into the backup folder only.
  RunBackup(*connection, [](int) {}, "plain.db");
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(Server->BackupDir())) files.push_back(e.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"plain.db"});
}

TEST_F(Security, ClientNamesNeverReachSqlAndUnknownOnesAreRefusedByTheCatalogue) {
  const int jobs = JobCount();
  const std::string drop = "; DROP TABLE JOB";
  auto t = ConnectAndLogin(Server->Port(), Server->User(), Server->Password());
  auto getRecords = [&](const std::string& cls, const std::string& provider, const std::string& params) {
    return RawCall(*t, cls + ".AS_GetRecords",
                   {{0, TWireValue::WideString(provider)}, {1, TWireValue::Int32(-1)}, {2, TWireValue::Int32(1)},
                    {3, TWireValue::JSON(TJSONObject::ParseJSONValue(params))}, {4, TWireValue::Int32(0)}});
  };
  auto apply = [&](const std::string& delta) {
    return RawCall(*t, "TDMMainServerModule.AS_ApplyUpdates",
                   {{0, TWireValue::WideString("DSPJob")}, {1, TWireValue::JSON(TJSONObject::ParseJSONValue(delta))},
                    {2, TWireValue::Int32(-1)}});
  };
  auto refusal = [](const TMessage& reply) {
    return std::holds_alternative<TErrorMsg>(reply) ? std::get<TErrorMsg>(reply).Message : std::string("<accepted>");
  };
  const std::string old = R"({"JOBID":1,"JOBNAME":"x","DESCRIPTION":"x","JOBCMD":null})";
  struct TCase {
    const char* Name;
    std::function<TMessage()> Request;
    const char* Expected;  // part of the refusal
  };
  const TCase cases[] = {
      {"provider", [&] { return getRecords("TDMMainServerModule", "DSPJob" + drop, "[]"); }, "not found"},
      {"parameter name", [&] {
         return getRecords("TEmployeeServerRDM", "DSPEmployee",
                           R"([{"Name":"JOB_COUNTRY = JOB_COUNTRY OR 1=1; DROP TABLE JOB --","DataType":"ftWideString","Value":"x"}])");
       }, "not found"},
      {"field of a new record", [&] {
         return apply(R"({"Changes":[{"UpdateKind":"ukInsert","New":{"JOBID":77,"JOBNAME; DROP TABLE JOB":"x"}}]})");
       }, "JOBNAME; DROP TABLE JOB"},
      {"field of an old record", [&] {
         return apply(R"({"Changes":[{"UpdateKind":"ukDelete","Old":{"JOBID; DROP TABLE JOB":1}}]})");
       }, "JOBID; DROP TABLE JOB"},
      {"field of a change", [&] {
         return apply(R"({"Changes":[{"UpdateKind":"ukModify","Old":)" + old +
                      R"(,"New":{"JOBNAME = 'x' WHERE 1=1; DROP TABLE JOB; --":"y"}}]})");
       }, "DROP TABLE JOB"},
      {"update kind", [&] { return apply(R"({"Changes":[{"UpdateKind":"ukDrop; DROP TABLE JOB","Old":)" + old + "}]}"); },
       "UpdateKind"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string message = refusal(c.Request());
    EXPECT_NE(message.find(c.Expected), std::string::npos) << message;
  }

  // A value that looks like SQL is only ever a value: it matches no employee.
  TMessage rows = getRecords("TEmployeeServerRDM", "DSPEmployee",
                             R"([{"Name":"JOB_COUNTRY","DataType":"ftWideString","Value":"x' OR '1'='1"}])");
  ASSERT_TRUE(std::holds_alternative<TResultMsg>(rows)) << refusal(rows);
  EXPECT_TRUE(std::get<TResultMsg>(rows).Values.back().Value.AsReader()->Rows.empty());

  // An unknown method is refused by the registry (fatally), before anything runs.
  auto u = ConnectAndLogin(Server->Port(), Server->User(), Server->Password());
  EXPECT_EQ(refusal(RawCall(*u, "TDSServerMethods.GetServerDateTime" + drop, {})),
            "Server method 'TDSServerMethods.GetServerDateTime; DROP TABLE JOB' not found");

  EXPECT_EQ(JobCount(), jobs) << "the jobs table is still there, as it was";
}

}  // namespace
}  // namespace ds::test

// Messages longer than a frame against the real server: a big delta through the desktop
// client's stack is stored whole, an answer longer than a frame arrives whole, and the
// limits hold — the server's message limit, single frames before the login, and the
// frame time-out between the frames of one message.
#include <gtest/gtest.h>

#include "FaultClients.h"
#include "RawRequests.h"
#include "RawSocket.h"
#include "TempFolder.h"
#include "platform/sys/Exceptions.h"
#include "platform/wire/ClientTransport.h"
#include "platform/wire/Frame.h"
#include "platform/wire/MessageCodec.h"

namespace ds::test {
namespace {

using namespace ds::wire;
using namespace std::chrono_literals;

// Jobs whose texts fill their fields, about 1 KB each: this many make a delta longer than
// one frame.
constexpr int kLongJobs = 17000;
constexpr int kFirstLongJob = 100000;

std::string Description(int id) { return std::to_string(id) + std::string(290, 'd'); }

// Appends the long jobs to the dataset; returns the bytes of their values alone.
size_t AppendLongJobs(TClientDataSet& jobs) {
  size_t bytes = 0;
  for (int id = kFirstLongJob; id < kFirstLongJob + kLongJobs; ++id) {
    jobs.Append();
    jobs.FieldByName("JOBID")->SetAsInteger(id);
    jobs.FieldByName("JOBNAME")->SetAsString(std::string(150, 'n'));
    jobs.FieldByName("DESCRIPTION")->SetAsString(Description(id));
    jobs.FieldByName("JOBCMD")->SetAsString(std::string(600, 'c'));
    jobs.Post();
    bytes += 150 + Description(id).size() + 600;
  }
  return bytes;
}

int ServerJobCount(const TDsServerProcess& server) {
  TJobsClient client(server.Port(), server.User(), server.Password());
  client.Jobs.Open();
  return client.Jobs.RecordCount();
}

// Over plain TCP and over TLS, whose writes and reads of a long message are others.
TEST(LargeMessages, ADeltaLongerThanAFrameIsStoredWhole) {
  TTempFolder certs("ds-bigmsg-tls");
  const std::string cert = (certs.Path() / "server.crt").string(), key = (certs.Path() / "server.key").string();
  const auto [status, output] = TDsServerProcess::RunOnce({"gencert", "--cert", cert, "--key", key});
  ASSERT_EQ(status, 0) << output;
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "TLS" : "plain TCP");
    TDsServerOptions options;
    if (tls) options.ExtraArgs = {"--tls-cert", cert, "--tls-key", key};
    TDsServerProcess server(options);
    const auto connect = [&](TJobsClient& client) {
      if (!tls) return;
      client.Connection->Params().SetValue("CommunicationProtocol", "tls");
      client.Connection->Params().SetValue("TLSCAFile", cert);
    };
    TJobsClient client(server.Port(), server.User(), server.Password());
    connect(client);
    client.Jobs.Open();
    const int before = client.Jobs.RecordCount();
    ASSERT_GT(AppendLongJobs(client.Jobs), size_t{kMaxFrameSize});
    EXPECT_EQ(client.Jobs.ApplyUpdates(-1), 0);

    TJobsClient check(server.Port(), server.User(), server.Password());
    connect(check);
    check.Jobs.Open();
    EXPECT_EQ(check.Jobs.RecordCount(), before + kLongJobs);
    for (int id : {kFirstLongJob, kFirstLongJob + kLongJobs / 2, kFirstLongJob + kLongJobs - 1}) {
      check.GoTo(id);
      EXPECT_EQ(check.Jobs.FieldByName("DESCRIPTION")->AsString(), Description(id));
      EXPECT_EQ(check.Jobs.FieldByName("JOBCMD")->AsString(), std::string(600, 'c'));
    }
  }
}

TEST(LargeMessages, AnAnswerLongerThanAFrameArrivesWhole) {
  TDsServerProcess server;
  // Each refused insert answers with job 1's whole current row, made long by the modify in
  // front: 20,000 of them make an answer of some 20 MB.
  TJobsClient reader(server.Port(), server.User(), server.Password());
  reader.Jobs.Open();
  reader.GoTo(1);
  const auto text = [&](const char* name) {
    TField* f = reader.Jobs.FieldByName(name);
    return f->IsNull() ? std::string("null") : "\"" + f->AsString() + "\"";
  };
  const std::string old = R"({"JOBID":1,"JOBNAME":)" + text("JOBNAME") + R"(,"DESCRIPTION":)" + text("DESCRIPTION") +
                          R"(,"JOBCMD":)" + text("JOBCMD") + "}";
  std::string delta = R"({"Changes":[{"UpdateKind":"ukModify","Old":)" + old + R"(,"New":{"DESCRIPTION":")" +
                      std::string(300, 'd') + R"(","JOBCMD":")" + std::string(600, 'c') + "\"}}";
  for (int i = 0; i < 20000; ++i)
    delta += R"(,{"UpdateKind":"ukInsert","New":{"JOBID":1,"JOBNAME":"twin","DESCRIPTION":"x","JOBCMD":null}})";
  delta += "]}";

  // Through the client's own transport, which joins the frames.
  TClientTransport t;
  t.Connect("127.0.0.1", server.Port());
  t.SetReceiveTimeout(60s);
  Authenticate(t, server.User(), server.Password());
  t.Send(TPrepareMsg{"TDMMainServerModule.AS_ApplyUpdates"});
  const TMessage prepared = t.Receive();
  ASSERT_TRUE(std::holds_alternative<TPreparedMsg>(prepared)) << ErrorOf(prepared);
  t.Send(ApplyMessage(std::get<TPreparedMsg>(prepared).Command, delta));
  TMessage reply = t.Receive();
  while (std::holds_alternative<TKeepGoingMsg>(reply)) reply = t.Receive();
  ASSERT_TRUE(std::holds_alternative<TResultMsg>(reply)) << ErrorOf(reply);
  const TJSONValue& answer = std::get<TResultMsg>(reply).Values.at(0).Value.AsJSON();
  EXPECT_GT(answer.ToString().size(), size_t{kMaxFrameSize});
  EXPECT_EQ(static_cast<const TJSONObject&>(answer).GetValue("ErrorCount")->ToString(), "20000");
  EXPECT_EQ(ServerJobField(server.Port(), server, 1, "DESCRIPTION"), std::string(300, 'd'));
}

TEST(LargeMessages, AMessageAboveTheServersLimitIsRefusedAndNothingIsApplied) {
  TDsServerOptions options;
  options.ExtraArgs = {"--max-message", "16"};
  TDsServerProcess server(options);
  const int before = ServerJobCount(server);

  // The client knows the limit from its login and sends nothing; its connection goes on.
  TJobsClient client(server.Port(), server.User(), server.Password());
  client.Jobs.Open();
  AppendLongJobs(client.Jobs);
  try {
    client.Jobs.ApplyUpdates(-1);
    ADD_FAILURE() << "an apply above the limit went through";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("exceeds the limit of 16777216 bytes for one message"), std::string::npos)
        << e.Message();
    EXPECT_NE(e.Message().find("nothing was sent"), std::string::npos) << e.Message();
  }
  EXPECT_EQ(ServerJobCount(server), before);
  client.Jobs.CancelUpdates();
  client.Jobs.Refresh();
  EXPECT_EQ(client.Jobs.RecordCount(), before) << "the connection did not go on";

  // A client that sends it anyway loses its session as soon as the limit is passed.
  std::string delta = R"({"Changes":[)";
  for (int id = kFirstLongJob; id < kFirstLongJob + kLongJobs; ++id) {
    if (id != kFirstLongJob) delta += ',';
    delta += R"({"UpdateKind":"ukInsert","New":{"JOBID":)" + std::to_string(id) + R"(,"JOBNAME":"n","DESCRIPTION":")" +
             Description(id) + R"(","JOBCMD":")" + std::string(700, 'c') + "\"}}";
  }
  delta += "]}";
  TRawSocket s(server.Port());
  s.Login(server.User(), server.Password());
  s.Send(ApplyMessage(Prepare(s, "TDMMainServerModule.AS_ApplyUpdates"), delta));
  const TMessage reply = s.Receive(30s);
  EXPECT_NE(ErrorOf(reply).find("exceeds the limit of 16777216 bytes for one message"), std::string::npos)
      << ErrorOf(reply);
  ASSERT_TRUE(std::holds_alternative<TErrorMsg>(reply));
  EXPECT_TRUE(std::get<TErrorMsg>(reply).Fatal);
  EXPECT_TRUE(s.WaitClosed(10s));
  EXPECT_EQ(ServerJobCount(server), before);
}

std::string ContinuedFrame(std::string_view payload) {
  std::string frame;
  AppendFrame(frame, payload);
  frame[0] = static_cast<char>(frame[0] | 0x80);
  return frame;
}

TEST(LargeMessages, BeforeTheLoginAMessageIsOneFrame) {
  TDsServerProcess server;
  TRawSocket s(server.Port());
  s.SendBytes(ContinuedFrame(R"({"op":)"));
  const TMessage reply = s.Receive();
  EXPECT_NE(ErrorOf(reply).find("several frames before the login"), std::string::npos) << ErrorOf(reply);
  EXPECT_TRUE(s.WaitClosed(10s));
}

TEST(LargeMessages, FramesOfOneMessageMayBeAnySizeButTheNextMustComeInTime) {
  TDsServerOptions options;
  options.ExtraArgs = {"--frame-timeout", "1"};
  TDsServerProcess server(options);
  TRawSocket s(server.Port());
  s.Login(server.User(), server.Password());
  // A request cut into small frames is one request.
  std::string prepare;
  EncodeMessage(TPrepareMsg{"TDSServerMethods.GetServerDateTime"}, prepare);
  s.SendBytes(ContinuedFrame(prepare.substr(0, 5)) + ContinuedFrame(prepare.substr(5, 10)));
  std::string last;
  AppendFrame(last, prepare.substr(15));
  s.SendBytes(last);
  EXPECT_TRUE(std::holds_alternative<TPreparedMsg>(s.Receive())) << "the frames were not joined";

  // A message whose next frame never comes ends the session like a frame cut short.
  s.SendBytes(ContinuedFrame(prepare.substr(0, 5)));
  const TMessage reply = s.Receive();
  EXPECT_NE(ErrorOf(reply).find("next frame did not arrive whole within 1 seconds"), std::string::npos)
      << ErrorOf(reply);
  EXPECT_TRUE(s.WaitClosed(10s));
}

}  // namespace
}  // namespace ds::test

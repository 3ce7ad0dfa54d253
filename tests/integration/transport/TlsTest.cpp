// TLS against the real dsserver: what travels is unreadable, only the right server is
// accepted, a relay with another certificate cannot pass the login, plain and TLS ends
// that meet say so, and replies the client is slow to read arrive whole and in order.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackProxy.h"
#include "RawSocket.h"
#include "TlsRelay.h"
#include "platform/dbx/DBXReader.h"
#include "platform/dbx/SQLConnection.h"
#include "platform/sys/Exceptions.h"
#include "platform/wire/ClientTransport.h"
#include "platform/wire/TlsClient.h"
#include "platform/wire/MessageCodec.h"
#include "proxy/DSClientProxy.h"
#include "support/DsServerProcess.h"
#include "support/TempFolder.h"

namespace ds::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A folder of its own with certificate pairs made by `dsserver gencert`.
class TCertificates {
 public:
  // Makes NAME.crt and NAME.key; returns the certificate's path.
  std::string Make(const std::string& name) {
    const auto [status, output] =
        TDsServerProcess::RunOnce({"gencert", "--cert", Cert(name), "--key", Key(name)});
    if (status != 0) throw std::runtime_error("gencert failed: " + output);
    return Cert(name);
  }
  std::string Cert(const std::string& name) const { return (FFolder.Path() / (name + ".crt")).string(); }
  std::string Key(const std::string& name) const { return (FFolder.Path() / (name + ".key")).string(); }
  // One file trusting several certificates.
  std::string Bundle(const std::vector<std::string>& names) const {
    const std::string path = (FFolder.Path() / "bundle.pem").string();
    std::ofstream out(path, std::ios::binary);
    for (const auto& n : names) out << std::ifstream(Cert(n), std::ios::binary).rdbuf();
    return path;
  }
  const fs::path& Folder() const { return FFolder.Path(); }

 private:
  TTempFolder FFolder{"ds-tls"};
};

struct TTlsEntries {
  std::string Protocol = "tls";
  std::string CAFile;
  std::string ServerName;
};

std::unique_ptr<TSQLConnection> NewConnection(uint16_t port, const TDsServerProcess& server,
                                              const TTlsEntries* tls) {
  auto connection = std::make_unique<TSQLConnection>();
  auto& params = connection->Params();
  params.SetValue("HostName", "127.0.0.1");
  params.SetValue("Port", std::to_string(port));
  params.SetValue("DSAuthenticationUser", server.User());
  params.SetValue("DSAuthenticationPassword", server.Password());
  if (tls) {
    params.SetValue("CommunicationProtocol", tls->Protocol);
    if (!tls->CAFile.empty()) params.SetValue("TLSCAFile", tls->CAFile);
    if (!tls->ServerName.empty()) params.SetValue("TLSServerName", tls->ServerName);
  }
  return connection;
}

std::string OpenFailure(TSQLConnection& connection) {
  try {
    connection.Open();
  } catch (const Exception& e) {
    EXPECT_FALSE(connection.Connected());
    return e.Message();
  }
  ADD_FAILURE() << "the connection opened";
  return {};
}

// A method call and a reader's rows: the method name and a row's text cross the link.
void UseTheServer(TSQLConnection& connection) {
  connection.Open();
  TDSServerMethodsClient(connection.DBXConnection()).GetServerDateTime();
  TDepartmentClient departments(connection.DBXConnection());
  auto reader = departments.GetDepartments();
  int rows = 0;
  while (reader->Next()) ++rows;
  EXPECT_GT(rows, 0);
  connection.Close();
}

class Tls : public ::testing::Test {
 protected:
  // A failure here fails every test of the suite (rather than skipping them).
  static void SetUpTestSuite() {
    try {
      FCerts = std::make_unique<TCertificates>();
      FCerts->Make("server");
      FCerts->Make("other");
      TDsServerOptions options;
      options.ExtraArgs = {"--tls-cert", FCerts->Cert("server"), "--tls-key", FCerts->Key("server")};
      FServer = std::make_unique<TDsServerProcess>(options);
    } catch (const std::exception& e) {
      FSetupError = e.what();
    }
  }
  void SetUp() override { ASSERT_TRUE(FServer) << FSetupError; }
  static void TearDownTestSuite() {
    FServer.reset();
    FCerts.reset();
  }
  static TTlsEntries Trusting(const std::string& caFile) { return TTlsEntries{"tls", caFile, {}}; }

  static inline std::unique_ptr<TCertificates> FCerts;
  static inline std::unique_ptr<TDsServerProcess> FServer;
  static inline std::string FSetupError;
};

TEST_F(Tls, ACapturedSessionShowsNeitherMethodNamesNorRowText) {
  TDsServerProcess plainServer;
  struct TCase {
    const char* Name;
    const TDsServerProcess& Server;
    bool Tls;
  };
  for (const TCase& c : {TCase{"plain TCP", plainServer, false}, TCase{"TLS", *FServer, true}}) {
    SCOPED_TRACE(c.Name);
    TLoopbackProxy capture(c.Server.Port());
    const TTlsEntries tls = Trusting(FCerts->Cert("server"));
    auto connection = NewConnection(capture.Port(), c.Server, c.Tls ? &tls : nullptr);
    ASSERT_NO_THROW(UseTheServer(*connection));
    const std::string sent = capture.ClientBytes(), received = capture.ServerBytes();
    ASSERT_GT(received.size(), 1000u);
    // Plain TCP shows that the capture would see them.
    EXPECT_EQ(sent.find("GetServerDateTime") != std::string::npos, !c.Tls);
    EXPECT_EQ(sent.find("TDepartment") != std::string::npos, !c.Tls);
    EXPECT_EQ(sent.find(FServer->User()) != std::string::npos, !c.Tls);
    EXPECT_EQ(received.find("Head Office") != std::string::npos, !c.Tls);
    EXPECT_EQ(received.find("DEPT_NO") != std::string::npos, !c.Tls);
  }
}

TEST_F(Tls, OnlyATrustedCertificateMadeOutToTheExpectedNameIsAccepted) {
  struct TCase {
    const char* Name;
    TTlsEntries Entries;
    const char* Error;  // null: opens
  };
  const std::string mine = FCerts->Cert("server"), other = FCerts->Cert("other");
  const std::vector<TCase> cases = {
      {"own certificate, address checked", {"tls", mine, {}}, nullptr},
      {"own certificate, host name checked", {"TLS", mine, "localhost"}, nullptr},
      {"untrusted certificate", {"tls", other, {}}, "is not trusted"},
      {"system authorities only", {"tls", {}, {}}, "is not trusted"},
      {"another name expected", {"tls", mine, "db.example.org"}, "is not made out to 'db.example.org'"},
      {"unknown protocol", {"udp", mine, {}}, "Communication protocol 'udp' is not supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto connection = NewConnection(FServer->Port(), *FServer, &c.Entries);
    if (!c.Error) {
      EXPECT_NO_THROW(UseTheServer(*connection));
      continue;
    }
    const std::string message = OpenFailure(*connection);
    EXPECT_NE(message.find(c.Error), std::string::npos) << message;
  }
}

TEST_F(Tls, ARelayWithAnotherTrustedCertificateCannotPassTheLogin) {
  TTlsTerminatingRelay relay(FServer->Port(), FCerts->Cert("other"), FCerts->Key("other"));
  // The client trusts the relay's certificate too: only the channel binding can tell.
  const TTlsEntries tls = Trusting(FCerts->Bundle({"server", "other"}));
  auto connection = NewConnection(relay.Port(), *FServer, &tls);
  const std::string message = OpenFailure(*connection);
  EXPECT_NE(message.find("Authentication failed"), std::string::npos) << message;
  EXPECT_GT(relay.ForwardedBytes(), 0) << "the login reached the server through the relay";
  // Straight to the server the same trust works.
  EXPECT_NO_THROW(UseTheServer(*NewConnection(FServer->Port(), *FServer, &tls)));
}

TEST_F(Tls, PlainAndTlsEndsThatMeetSayWhatIsWrong) {
  TDsServerProcess plainServer;
  const TTlsEntries tls = Trusting(FCerts->Cert("server"));
  auto plainToTls = NewConnection(FServer->Port(), *FServer, nullptr);
  std::string message = OpenFailure(*plainToTls);
  EXPECT_NE(message.find("accepts TLS connections only"), std::string::npos) << message;

  auto tlsToPlain = NewConnection(plainServer.Port(), plainServer, &tls);
  message = OpenFailure(*tlsToPlain);
  EXPECT_NE(message.find("TLS handshake with 127.0.0.1:" + std::to_string(plainServer.Port()) + " failed"),
            std::string::npos)
      << message;
  EXPECT_NE(message.find("is the server started with TLS?"), std::string::npos) << message;
}

// Requests sent without reading a reply make the server's replies pile up beyond what the
// sockets hold: each must wait for room and then go out whole, in order, none lost.
TEST_F(Tls, RepliesPiledUpWhileTheClientDoesNotReadArriveWholeAndInOrder) {
  // Verbose: the job's line in the log is the sign that every reply before it is made.
  TDsServerOptions options;
  options.ExtraArgs = {"--tls-cert", FCerts->Cert("server"), "--tls-key", FCerts->Key("server"), "--verbose"};
  TDsServerProcess server(options);
  wire::TClientTransport t;
  const wire::TTlsClientOptions tls{FCerts->Cert("server"), {}};
  t.Connect("127.0.0.1", server.Port(), 5s, &tls);
  t.SetReceiveTimeout(30s);
  wire::Authenticate(t, server.User(), server.Password());
  const auto prepare = [&](const char* method) {
    t.Send(wire::TPrepareMsg{method});
    const wire::TMessage prepared = t.Receive();
    if (!std::holds_alternative<wire::TPreparedMsg>(prepared)) throw std::runtime_error("not prepared");
    return std::get<wire::TPreparedMsg>(prepared).Command;
  };
  const int64_t list = prepare("TDSServerMethods.ListofCustomer"), job = prepare("TDSServerMethods.ExecuteJob");
  t.Send(wire::TExecuteMsg{list, {}});
  const std::string first = t.ReceivePayload();
  ASSERT_TRUE(std::holds_alternative<wire::TResultMsg>(wire::DecodeMessage(first))) << first;
  // About 12 MB of replies: more than both ends' socket buffers take, well under what the
  // server queues for one connection.
  const size_t calls = 12u * 1024 * 1024 / first.size() + 1;
  for (size_t i = 0; i < calls; ++i) t.Send(wire::TExecuteMsg{list, {}});
  t.Send(wire::TExecuteMsg{job, {{0, wire::TWireValue::Int32(1)}}});
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (server.Output().find("Job 1: ") == std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the job did not run";
    std::this_thread::sleep_for(50ms);
  }
  for (size_t i = 0; i < calls; ++i) {
    const std::string reply = t.ReceivePayload();
    ASSERT_EQ(reply, first) << "reply " << i << " of " << calls;
  }
  EXPECT_TRUE(std::holds_alternative<wire::TResultMsg>(t.Receive()));
}

TEST_F(Tls, AClientRefusedAtALimitIsToldWhyOverTls) {
  TDsServerOptions options;
  options.ExtraArgs = {"--tls-cert", FCerts->Cert("server"), "--tls-key", FCerts->Key("server"),
                       "--max-pending-per-address", "1"};
  TDsServerProcess server(options);
  TRawSocket waiting(server.Port());  // the address's one connection not logged in yet
  const TTlsEntries tls = Trusting(FCerts->Cert("server"));
  auto refused = NewConnection(server.Port(), server, &tls);
  const std::string message = OpenFailure(*refused);
  EXPECT_NE(message.find("Too many connections from this address are waiting to log in"), std::string::npos)
      << message;
}

TEST_F(Tls, AFloodOfBrokenHandshakesIsLoggedInAFewLines) {
  TDsServerOptions options;
  options.ExtraArgs = {"--tls-cert", FCerts->Cert("server"), "--tls-key", FCerts->Key("server")};
  TDsServerProcess server(options);
  // A handshake record that is no ClientHello: each connection's handshake fails at once.
  const std::string broken("\x16\x03\x01\x00\x05hello", 10);
  for (int i = 0; i < 1000; ++i) {
    TRawSocket s(server.Port());
    s.SendBytes(broken);
    ASSERT_TRUE(s.WaitClosed(10s)) << "connection " << i;
  }
  const std::string log = server.Output();
  size_t lines = 0;
  for (size_t at = log.find("TLS handshake with"); at != std::string::npos; at = log.find("TLS handshake with", at + 1))
    ++lines;
  EXPECT_GE(lines, 1u);
  EXPECT_LE(lines, 10u) << log;
}

TEST_F(Tls, GencertWritesAPrivateKeyAndNeverOverwrites) {
  const fs::perms perms = fs::status(FCerts->Key("server")).permissions();
  EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  const auto [status, output] = TDsServerProcess::RunOnce(
      {"gencert", "--cert", FCerts->Cert("server"), "--key", FCerts->Key("server")});
  EXPECT_NE(status, 0);
  EXPECT_NE(output.find("exists already"), std::string::npos) << output;
}

}  // namespace
}  // namespace ds::test

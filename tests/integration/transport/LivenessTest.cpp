// A call on a server that stops answering fails within the bound and the next call
// reconnects; a call whose server works but sends nothing for longer than the bound still
// completes, carried by the keep-going frames.
#include <gtest/gtest.h>
#include <signal.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <memory>
#include <string>
#include <vector>

#include "platform/dbx/DBXCallback.h"
#include "platform/dbx/SQLConnection.h"
#include "platform/json/JSON.h"
#include "platform/sys/Exceptions.h"
#include "proxy/DSClientProxy.h"
#include "support/DsServerProcess.h"
#include "support/TempFolder.h"

namespace ds::test {
namespace {

using Clock = std::chrono::steady_clock;
// Several keep-going intervals, so that a busy machine delaying a few of them does not cut
// a call that still runs.
constexpr std::chrono::seconds kBound{10};

std::unique_ptr<TSQLConnection> Connect(const TDsServerProcess& server, const std::string& trustedCert = {}) {
  auto connection = std::make_unique<TSQLConnection>();
  if (!trustedCert.empty()) {
    connection->Params().SetValue("CommunicationProtocol", "tls");
    connection->Params().SetValue("TLSCAFile", trustedCert);
  }
  connection->Params().SetValue("HostName", "127.0.0.1");
  connection->Params().SetValue("Port", std::to_string(server.Port()));
  connection->Params().SetValue("DSAuthenticationUser", server.User());
  connection->Params().SetValue("DSAuthenticationPassword", server.Password());
  connection->SetReplyTimeout(kBound);
  connection->Open();
  return connection;
}

// Keeps a server stopped for a scope; it runs again however the scope ends.
class TStopped {
 public:
  explicit TStopped(TDsServerProcess& server) : FServer(server) { FServer.Signal(SIGSTOP); }
  ~TStopped() { Resume(); }
  void Resume() { FServer.Signal(SIGCONT); }

 private:
  TDsServerProcess& FServer;
};

class TRecordingCallback : public TDBXCallback {
 public:
  explicit TRecordingCallback(std::vector<std::string>& statuses) : FStatuses(statuses) {}
  TJSONValuePtr Execute(const TJSONValue* Arg) override {
    if (const auto* o = dynamic_cast<const TJSONObject*>(Arg))
      if (const TJSONValue* status = o->GetValue("Status")) FStatuses.push_back(status->Value());
    return std::make_unique<TJSONTrue>();
  }
  using TDBXCallback::Execute;

 private:
  std::vector<std::string>& FStatuses;
};

// A self-signed pair in a folder of its own, for a TLS server.
class TCertificatePair {
 public:
  TCertificatePair() {
    const auto made = TDsServerProcess::RunOnce({"gencert", "--cert", Cert(), "--key", Key()});
    if (made.first != 0) throw std::runtime_error("gencert failed: " + made.second);
  }
  std::string Cert() const { return (FFolder.Path() / "s.crt").string(); }
  std::string Key() const { return (FFolder.Path() / "s.key").string(); }

 private:
  TTempFolder FFolder{"ds-liveness"};
};

void StopAndResume(TDsServerProcess& server, const std::string& trustedCert) {
  auto connection = Connect(server, trustedCert);
  TDSServerMethodsClient(connection->DBXConnection()).GetServerDateTime();

  TStopped stopped(server);
  const auto start = Clock::now();
  std::string message;
  try {
    TDSServerMethodsClient(connection->DBXConnection()).GetServerDateTime();
    ADD_FAILURE() << "a call on a stopped server returned";
  } catch (const Exception& e) {
    message = e.Message();
  }
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, kBound - std::chrono::milliseconds(100));
  EXPECT_LT(waited, kBound + std::chrono::seconds(10));
  EXPECT_NE(message.find("127.0.0.1:" + std::to_string(server.Port())), std::string::npos) << message;
  EXPECT_NE(message.find("has not answered for 10 s"), std::string::npos) << message;
  EXPECT_FALSE(connection->Connected()) << "the link must count as broken";

  stopped.Resume();
  connection->Open();
  EXPECT_NO_THROW(TDSServerMethodsClient(connection->DBXConnection()).GetServerDateTime());
}

TEST(Liveness, AStoppedServerFailsThePendingCallWithinTheBoundThenServesAgain) {
  {
    SCOPED_TRACE("plain TCP");
    TDsServerProcess server;
    StopAndResume(server, {});
  }
  SCOPED_TRACE("TLS");
  TCertificatePair pair;
  TDsServerOptions options;
  options.ExtraArgs = {"--tls-cert", pair.Cert(), "--tls-key", pair.Key()};
  TDsServerProcess server(options);
  StopAndResume(server, pair.Cert());
}

TEST(Liveness, ABackupWhoseStepsOutlastTheBoundCompletes) {
  TDsServerOptions options;
  options.ExtraArgs = {"--backup-pause", "12000"};  // each step longer than kBound
  TDsServerProcess server(options);
  auto connection = Connect(server);
  std::vector<std::string> statuses;
  TDSServerBatchClient(connection->DBXConnection())
      .StartBackup(NewCallback<TRecordingCallback>(statuses), "slow.bak");
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back(), "Backup finished");
  EXPECT_TRUE(connection->Connected());
}

}  // namespace
}  // namespace ds::test

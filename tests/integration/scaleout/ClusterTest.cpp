// Three servers on one PostgreSQL store behind HAProxy: what a client sets through one
// server the others see, conflicting edits end with one kept, a killed server's clients go
// on through the others, and many clients spread without a failure.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "WaitFor.h"
#include "FaultClients.h"
#include "HaproxyProcess.h"
#include "LoadRun.h"
#include "PostgresProcess.h"
#include "platform/db/AppServer.h"
#include "platform/db/ReconcileError.h"
#include "proxy/DSClientProxy.h"

namespace ds::test {
namespace {

using Clock = std::chrono::steady_clock;

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

const char* const kHoldReply = "hold-reply-for-test";

class ClusterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string uri = TPostgresProcess::Shared().CreateDatabase();
    std::vector<uint16_t> ports;
    for (int i = 0; i < 3; ++i) {
      TDsServerOptions options;
      options.StoreUri = uri;
      options.ExtraArgs = {"--threads", "2", "--verbose", "--throttle-addresses", "no"};
      // An apply whose delta holds this text waits before its reply, once committed.
      options.Env.push_back({"DSSERVER_TEST_HOLD_REPLY", kHoldReply});
      FServers.push_back(std::make_unique<TDsServerProcess>(options));
      ports.push_back(FServers.back()->Port());
    }
    FBalancer = std::make_unique<THaproxyProcess>(ports);
  }

  /// Logins each server has logged so far.
  std::vector<size_t> Logins() const {
    std::vector<size_t> counts;
    for (const auto& server : FServers) counts.push_back(Count(server->Output(), "logged in from"));
    return counts;
  }
  /// Opens a connection through the balancer; returns the index of the server it reached.
  size_t OpenThroughBalancer(TSQLConnection& connection) {
    const std::vector<size_t> before = Logins();
    connection.Open();
    size_t reached = FServers.size();
    EXPECT_TRUE(WaitFor([&] {
      const std::vector<size_t> now = Logins();
      for (size_t i = 0; i < now.size(); ++i)
        if (now[i] > before[i]) reached = i;
      return reached < FServers.size();
    }));
    return reached;
  }
  /// Open connections through the balancer, one on each server (index = server).
  std::vector<std::unique_ptr<TSQLConnection>> OnePerServer() {
    std::vector<std::unique_ptr<TSQLConnection>> connections(FServers.size());
    for (int tries = 0; tries < 12; ++tries) {
      auto connection = Connection();
      const size_t reached = OpenThroughBalancer(*connection);
      if (reached < connections.size() && !connections[reached]) connections[reached] = std::move(connection);
    }
    for (const auto& c : connections) EXPECT_TRUE(c) << "the balancer left a server out";
    return connections;
  }
  std::unique_ptr<TSQLConnection> Connection() {
    return NewConnection(FBalancer->Port(), FServers[0]->User(), FServers[0]->Password());
  }

  std::vector<std::unique_ptr<TDsServerProcess>> FServers;
  std::unique_ptr<THaproxyProcess> FBalancer;
};

TEST_F(ClusterTest, AnOrderingSetThroughOneServerIsSeenThroughTheOthers) {
  std::vector<std::unique_ptr<TSQLConnection>> connections = OnePerServer();
  for (const auto& c : connections) ASSERT_TRUE(c);

  TDepartmentClient first(connections[0]->DBXConnection());
  first.DepartmentOrderByName();
  for (size_t i = 1; i < 3; ++i) EXPECT_EQ(TDepartmentClient(connections[i]->DBXConnection()).OrderByField(), "DEPARTMENT");
  TDepartmentClient(connections[2]->DBXConnection()).DepartmentOrderByID();
  EXPECT_EQ(first.OrderByField(), "DEPT_NO");

  // The balancer's health checks are plain connects that leave nothing in the servers' logs.
  const std::string quiet = FServers[0]->Output();
  EXPECT_EQ(quiet.find("warn"), std::string::npos) << quiet;
  EXPECT_EQ(quiet.find("error"), std::string::npos) << quiet;
}

TEST_F(ClusterTest, ConflictingEditsOnTwoServersEndWithOneAppliedAndOneReconciled) {
  TJobsClient a(FBalancer->Port(), FServers[0]->User(), FServers[0]->Password());
  TJobsClient b(FBalancer->Port(), FServers[0]->User(), FServers[0]->Password());
  const size_t serverA = OpenThroughBalancer(*a.Connection);
  size_t serverB = OpenThroughBalancer(*b.Connection);
  for (int tries = 0; tries < 6 && serverB == serverA; ++tries) {
    b.Connection->Close();
    serverB = OpenThroughBalancer(*b.Connection);
  }
  ASSERT_NE(serverA, serverB);
  a.Jobs.Open();
  b.Jobs.Open();
  a.Set(4, "JOBNAME", "Statistics (A)");
  b.Set(4, "JOBNAME", "Statistics (B)");
  EXPECT_EQ(a.Jobs.ApplyUpdates(-1), 0);

  std::string reason, current;
  b.Jobs.OnReconcileError = [&](TDataSet& ds, EReconcileError& e, TUpdateKind, TReconcileAction& action) {
    reason = e.what();
    current = ds.FieldByName("JOBNAME")->CurValue().AsString();
    action = TReconcileAction::raRefresh;
  };
  EXPECT_EQ(b.Jobs.ApplyUpdates(-1), 1);
  EXPECT_EQ(reason, "Record not found or changed by another user");
  EXPECT_EQ(current, "Statistics (A)");
  b.GoTo(4);
  EXPECT_EQ(b.Jobs.FieldByName("JOBNAME")->AsString(), "Statistics (A)");
  EXPECT_EQ(ServerJobField(FBalancer->Port(), *FServers[0], 4, "JOBNAME"), "Statistics (A)");
}

TEST_F(ClusterTest, AKilledServersClientsGoOnThroughTheOthers) {
  TJobsClient victim(FBalancer->Port(), FServers[0]->User(), FServers[0]->Password());
  const size_t dead = OpenThroughBalancer(*victim.Connection);
  ASSERT_LT(dead, FServers.size());
  victim.Jobs.Open();
  victim.Jobs.Close();
  FServers[dead]->Kill();

  // New connections reach the living servers only, at once and after the checks noticed.
  for (int i = 0; i < 4; ++i) {
    auto other = Connection();
    const size_t reached = OpenThroughBalancer(*other);
    EXPECT_NE(reached, dead);
    EXPECT_NO_THROW(TDSServerMethodsClient(other->DBXConnection()).GetServerDateTime());
  }
  // Once the balancer has closed the dead server's link, the client's next request
  // connects again through the balancer, without an error.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!victim.Connection->DBXConnection()->PeerHasClosed() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(victim.Connection->DBXConnection()->PeerHasClosed()) << "the balancer kept the dead link open";
  EXPECT_NO_THROW(victim.Jobs.Open());
  EXPECT_EQ(victim.Jobs.RecordCount(), 12);
}

TEST_F(ClusterTest, AServerKilledBetweenTheCommitAndTheReplyLeavesTheClientToLearnThroughAnother) {
  TJobsClient client(FBalancer->Port(), FServers[0]->User(), FServers[0]->Password());
  const size_t serving = OpenThroughBalancer(*client.Connection);
  ASSERT_LT(serving, FServers.size());
  int reconciled = 0;
  client.Jobs.OnReconcileError = [&](TDataSet&, EReconcileError&, TUpdateKind, TReconcileAction&) { ++reconciled; };
  client.Jobs.Open();
  client.Set(3, "JOBNAME", kHoldReply);
  std::thread killer([&] {
    WaitFor([&] { return FServers[serving]->Output().find("holding the reply") != std::string::npos; });
    FServers[serving]->Kill();
  });
  EXPECT_THROW(client.Jobs.ApplyUpdates(-1), EApplyOutcomeUnknown);
  killer.join();
  ASSERT_EQ(client.Jobs.ChangeCount(), 1);
  // The next press reaches a living server (a connect to the dead one is refused first,
  // until the balancer's checks notice), which knows the apply was committed.
  int refused = -1;
  ASSERT_TRUE(WaitFor([&] {
    try {
      refused = client.Jobs.ApplyUpdates(-1);
      return true;
    } catch (const EDSTransportError&) {
      return false;
    }
  }));
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(reconciled, 0);
  EXPECT_EQ(client.Jobs.ChangeCount(), 0);
  TJobsClient reader(FBalancer->Port(), FServers[0]->User(), FServers[0]->Password());
  reader.Jobs.Open();
  reader.GoTo(3);
  EXPECT_EQ(reader.Jobs.FieldByName("JOBNAME")->AsString(), kHoldReply);
}

TEST_F(ClusterTest, TwoHundredClientsSpreadOverTheServersWithoutAFailure) {
  // One round each: the count of clients is what spreads them, and it keeps the run cheap.
  const TLoadResult result =
      RunLoadOn({FBalancer->Port(), FServers[0]->User(), FServers[0]->Password(), -1}, TLoadOptions{200, 1});
  EXPECT_EQ(result.Failures, 0) << result.FirstFailure;
  EXPECT_EQ(result.Calls, 200 * (1 + 6));
  for (size_t logins : Logins()) EXPECT_GE(logins, 40u);
}

}  // namespace
}  // namespace ds::test

// Faults of the PostgreSQL store under a real server: not there at start, lost while
// serving and back, a client cut off in the middle of an apply, and a commit no standby
// confirms.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "ChildProcess.h"
#include "FaultClients.h"
#include "LoopbackProxy.h"
#include "PostgresProcess.h"
#include "platform/sys/Exceptions.h"
#include "proxy/DSClientProxy.h"

namespace ds::test {
namespace {

TEST(StoreFaults, AStoreNotReachableAtStartIsAClearErrorAndANonZeroExit) {
  const std::string uri = "postgresql://ds@127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/ds";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--store", uri, "--store-wait", "1", "--port", "0"},
        std::vector<std::string>{"useradd", "--store", uri, "--store-wait", "1", "--user", "ann"}}) {
    auto [status, output] = TDsServerProcess::RunOnce(args, "secret\n");
    EXPECT_NE(status, 0) << output;
    EXPECT_NE(output.find("Cannot connect to the PostgreSQL store"), std::string::npos) << output;
    EXPECT_EQ(output.find("listening"), std::string::npos) << output;
  }
}

TEST(StoreFaults, ALostStoreFailsCallsAfterTheStoreWaitAndIsUsedAgainOnceBack) {
  TPostgresProcess database;  // of this test alone: it is stopped and started again
  TDsServerOptions options;
  options.StoreUri = database.CreateDatabase();
  options.ExtraArgs = {"--store-wait", "2"};
  TDsServerProcess server(options);
  // A second server on the same store waits long enough for it to come back.
  options.ExtraArgs = {"--store-wait", "20"};
  TDsServerProcess patient(options);
  TJobsClient client(server.Port(), server.User(), server.Password());
  TJobsClient waiting(patient.Port(), patient.User(), patient.Password());
  for (TJobsClient* c : {&client, &waiting}) {
    c->Jobs.Open();
    c->Jobs.Close();
  }

  database.Stop();
  std::string message;
  try {
    client.Jobs.Open();
  } catch (const Exception& e) {
    message = e.Message();
  }
  EXPECT_NE(message.find("PostgreSQL store"), std::string::npos) << message;
  EXPECT_NE(message.find("within 2 s"), std::string::npos) << message;
  EXPECT_TRUE(server.Running());
  // Calls that need no store still work, on the same connection.
  EXPECT_NO_THROW(TDSServerMethodsClient(client.Connection->DBXConnection()).GetServerDateTime());

  // A call made while the store is away waits for it, on connections made again.
  std::thread opening([&] { EXPECT_NO_THROW(waiting.Jobs.Open()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  database.Start();
  opening.join();
  EXPECT_EQ(waiting.Jobs.RecordCount(), 12);
  EXPECT_NO_THROW(client.Jobs.Open());
  EXPECT_EQ(client.Jobs.RecordCount(), 12);
  client.Set(6, "JOBNAME", "after the outage");
  EXPECT_EQ(client.Jobs.ApplyUpdates(-1), 0);
  EXPECT_EQ(ServerJobField(server.Port(), server, 6, "JOBNAME"), "after the outage");
}

TEST(StoreFaults, AClientCutMidApplyLeavesNothingHalfApplied) {
  TDsServerOptions options;
  options.StoreUri = TPostgresProcess::Shared().CreateDatabase();
  TDsServerProcess server(options);
  TLoopbackProxy link(server.Port());
  TJobsClient client(link.Port(), server.User(), server.Password());
  client.Jobs.Open();
  client.Set(3, "JOBNAME", "three");
  client.Set(8, "JOBNAME", "eight");
  for (int64_t cut : {0, 30, 120, 400}) {
    SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
    link.CutAfterClientBytes(cut);
    try {
      client.Jobs.ApplyUpdates(-1);
    } catch (const Exception&) {
    }
    link.CutAfterClientBytes(-1);
    // These reads use the server's own port, not the proxy's, so the cut cannot disturb them.
    const std::string three = ServerJobField(server.Port(), server, 3, "JOBNAME");
    const std::string eight = ServerJobField(server.Port(), server, 8, "JOBNAME");
    // Both changes or neither, never one.
    EXPECT_EQ(three == "three", eight == "eight") << three << " / " << eight;
    // The cut came too late to stop the apply. The steps below expect two pending changes, so the
    // test ends here.
    if (three == "three") return;
    // A failed apply must keep both edits pending, or the next round would have nothing to send.
    EXPECT_EQ(client.Jobs.ChangeCount(), 2);
    // Drops the broken connection; the next ApplyUpdates has to connect again through the proxy.
    client.Connection->Close();
  }
  EXPECT_EQ(client.Jobs.ApplyUpdates(-1), 0);
  EXPECT_EQ(ServerJobField(server.Port(), server, 3, "JOBNAME"), "three");
  EXPECT_EQ(ServerJobField(server.Port(), server, 8, "JOBNAME"), "eight");
}

TEST(StoreFaults, ACommitNoStandbyConfirmsIsNeverReportedApplied) {
  TPostgresProcess& database = TPostgresProcess::Shared();
  const std::string single = database.CreateDatabase();
  // The same server named twice: taken for a primary with a standby, and no standby is there.
  std::string both = single;
  const std::string host = "127.0.0.1:" + std::to_string(database.Port());
  both.replace(both.find(host), host.size(), host + "," + host);
  both += "&target_session_attrs=read-write";
  TDsServerOptions options;
  options.StoreUri = single;
  options.ExtraArgs = {"--store-wait", "3"};
  // Its users are made where no standby is asked for; this one reads them.
  TDsServerProcess plain(options);
  options.StoreUri = both;
  options.AddUser = false;
  TDsServerProcess server(options);
  TJobsClient client(server.Port(), server.User(), server.Password());
  client.Jobs.Open();
  client.Set(4, "JOBNAME", "on the primary alone");
  EXPECT_THROW(client.Jobs.ApplyUpdates(-1), EApplyOutcomeUnknown);
  EXPECT_FALSE(client.Jobs.PendingApplyId().empty());
  // Asked again by its id, the server still cannot say: the change stays the client's.
  EXPECT_THROW(client.Jobs.ApplyUpdates(-1), Exception);
  EXPECT_FALSE(client.Jobs.PendingApplyId().empty());
  EXPECT_EQ(client.Jobs.ChangeCount(), 1);
  // It is committed on the primary, where a server that needs no standby reads it.
  EXPECT_EQ(ServerJobField(plain.Port(), plain, 4, "JOBNAME"), "on the primary alone");
}

}  // namespace
}  // namespace ds::test

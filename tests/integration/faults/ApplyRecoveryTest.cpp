// A link that breaks while an apply is under way, on both stores: the client does not guess
// what became of it but asks the server at its next apply, and each change ends up in the
// store exactly once, with the change log settled by what the server did.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "FaultClients.h"
#include "LoopbackProxy.h"
#include "PostgresProcess.h"
#include "platform/db/AppServer.h"
#include "server/store/PgConnection.h"

namespace ds::test {
namespace {

enum class TStore { Sqlite, Postgres };

// How many rows the server has of a job, and its name, read by a fresh client.
std::pair<int, std::string> ServerJob(const TDsServerProcess& server, int id) {
  TJobsClient reader(server.Port(), server.User(), server.Password());
  reader.Jobs.Open();
  int rows = 0;
  std::string name;
  for (reader.Jobs.First(); !reader.Jobs.Eof(); reader.Jobs.Next()) {
    if (reader.Jobs.FieldByName("JOBID")->AsInteger() != id) continue;
    ++rows;
    name = reader.Jobs.FieldByName("JOBNAME")->AsString();
  }
  return {rows, name};
}

void InsertJob(TJobsClient& client, int id, const std::string& name) {
  client.Jobs.Append();
  client.Jobs.FieldByName("JOBID")->SetAsInteger(id);
  client.Jobs.FieldByName("JOBNAME")->SetAsString(name);
  client.Jobs.FieldByName("DESCRIPTION")->SetAsString("made by the test");
  client.Jobs.Post();
}

struct TCase {
  const char* Name;
  std::function<void(TJobsClient&)> Change;
  int Id;
  std::pair<int, std::string> After;  // rows of the job on the server, and its name
};

class ApplyRecoveryTest : public ::testing::TestWithParam<TStore> {
 protected:
  void SetUp() override {
    TDsServerOptions options;
    if (GetParam() == TStore::Postgres) options.StoreUri = TPostgresProcess::Shared().CreateDatabase();
    FServer = std::make_unique<TDsServerProcess>(options);
    FProxy = std::make_unique<TLoopbackProxy>(FServer->Port());
  }
  std::unique_ptr<TDsServerProcess> FServer;
  std::unique_ptr<TLoopbackProxy> FProxy;
};

INSTANTIATE_TEST_SUITE_P(BothStores, ApplyRecoveryTest, ::testing::Values(TStore::Sqlite, TStore::Postgres),
                         [](const auto& info) { return info.param == TStore::Sqlite ? "Sqlite" : "Postgres"; });

TEST_P(ApplyRecoveryTest, EachChangeIsStoredOnceWhetherTheReplyOrTheRequestWasLost) {
  const std::vector<TCase> cases{
      {"modify", [](TJobsClient& c) { c.Set(3, "JOBNAME", "renamed"); }, 3, {1, "renamed"}},
      {"insert", [](TJobsClient& c) { InsertJob(c, 90, "ninety"); }, 90, {1, "ninety"}},  // no second row
      {"delete",
       [](TJobsClient& c) {
         c.GoTo(91);
         c.Jobs.Delete();
       },
       91,
       {0, ""}},
  };
  for (const bool replyLost : {true, false}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (replyLost ? ": reply lost" : ": request lost"));
      TJobsClient client(FProxy->Port(), FServer->User(), FServer->Password());
      client.Jobs.Open();
      // A first apply prepares the command, so the cut meets the apply itself.
      InsertJob(client, 91, "to delete");
      ASSERT_EQ(client.Jobs.ApplyUpdates(-1), 0);
      c.Change(client);
      if (replyLost) {
        FProxy->CutOnServerBytes(true);
      } else {
        FProxy->CutAfterClientBytes(0);
      }
      EXPECT_THROW(client.Jobs.ApplyUpdates(-1), EApplyOutcomeUnknown);
      FProxy->CutOnServerBytes(false);
      FProxy->CutAfterClientBytes(-1);
      EXPECT_EQ(client.Jobs.PendingApplyId().size(), 32u);
      EXPECT_EQ(client.Jobs.ChangeCount(), 1);

      EXPECT_EQ(client.Jobs.ApplyUpdates(-1), 0);
      EXPECT_EQ(client.Jobs.ChangeCount(), 0);
      EXPECT_TRUE(client.Jobs.PendingApplyId().empty());
      EXPECT_EQ(ServerJob(*FServer, c.Id), c.After);
      // Back as it was for the next round.
      TJobsClient reset(FServer->Port(), FServer->User(), FServer->Password());
      reset.Jobs.Open();
      if (c.Id == 3) reset.Set(3, "JOBNAME", "Department count");
      for (int id : {90, 91}) {
        try {
          reset.GoTo(id);
          reset.Jobs.Delete();
        } catch (const EInvalidOperation&) {
        }
      }
      ASSERT_EQ(reset.Jobs.ApplyUpdates(-1), 0);
    }
  }
}

TEST(ApplyRecoveryPostgres, AnApplyStillRunningElsewhereIsWaitedForAndNotSentAgain) {
  TDsServerOptions options;
  options.StoreUri = TPostgresProcess::Shared().CreateDatabase();
  TDsServerProcess server(options);
  TLoopbackProxy proxy(server.Port());
  TJobsClient client(proxy.Port(), server.User(), server.Password());
  client.Jobs.Open();
  client.Set(4, "JOBNAME", "prepared first");
  ASSERT_EQ(client.Jobs.ApplyUpdates(-1), 0);
  // Another session holds job 3, so the apply waits in the database after the link breaks.
  server::TPgConnection holder(options.StoreUri);
  holder.Exec("BEGIN");
  holder.Exec("SELECT 1 FROM JOB WHERE JOBID = 3 FOR UPDATE");
  client.Set(3, "JOBNAME", "waited for");
  std::thread cutter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    proxy.CutAll();
  });
  EXPECT_THROW(client.Jobs.ApplyUpdates(-1), EApplyOutcomeUnknown);
  cutter.join();
  // Released after the first question was answered "still running" (the server waits 5 s).
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::seconds(6));
    holder.Exec("COMMIT");
  });
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(client.Jobs.ApplyUpdates(-1), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
  releaser.join();
  EXPECT_EQ(client.Jobs.ChangeCount(), 0);
  EXPECT_EQ(ServerJob(server, 3), std::make_pair(1, std::string("waited for")));
}

}  // namespace
}  // namespace ds::test

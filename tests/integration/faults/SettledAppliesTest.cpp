// A client tells the server which applies it has the answer of, on both stores: a user who
// applies after every edit is never held back by the limit on kept outcomes, a reply lost
// on a broken link is still settled by its id, a client that never tells still meets the
// limit, and nobody can make the server forget another user's outcomes.
#include <gtest/gtest.h>

#include <string>

#include "FaultClients.h"
#include "LoopbackProxy.h"
#include "PostgresProcess.h"
#include "platform/db/AppServer.h"
#include "platform/db/ApplyId.h"
#include "platform/dbx/DBXCommand.h"
#include "platform/dbx/DBXConnection.h"
#include "server/store/PgConnection.h"
#include "server/store/SqliteConnection.h"

namespace ds::test {
namespace {

enum class TStore { Sqlite, Postgres };

// An apply as any client may send it, straight on the wire's parameters: settled is the
// JSON text of the settled ids (null: the input is not given, as an older client sends it).
std::string RawApply(TSQLConnection& connection, const std::string& id, const char* settled, int jobId) {
  auto command = connection.DBXConnection()->CreateCommand();
  command->SetCommandType(kDBXServerMethodCommandType);
  command->SetText("TDMMainServerModule.AS_ApplyUpdates");
  command->Prepare();
  TDBXParameterList& p = command->Parameters();
  p[0].Value().SetWideString("DSPJob");
  p[1].Value().SetJSONText("{\"Changes\":[{\"UpdateKind\":\"ukInsert\",\"New\":{\"JOBID\":" + std::to_string(jobId) +
                           ",\"JOBNAME\":\"raw\",\"DESCRIPTION\":\"d\",\"JOBCMD\":null}}]}");
  p[2].Value().SetInt32(-1);
  p[3].Value().SetWideString(id);
  if (settled) p[4].Value().SetJSONText(settled);
  command->ExecuteUpdate();
  return p[5].Value().GetJSONValue()->ToString();
}

void ForgetApplies(TSQLConnection& connection, const std::string& settled) {
  auto command = connection.DBXConnection()->CreateCommand();
  command->SetCommandType(kDBXServerMethodCommandType);
  command->SetText("TDMMainServerModule.AS_ForgetApplies");
  command->Prepare();
  command->Parameters()[0].Value().SetJSONText(settled);
  command->ExecuteUpdate();
}

std::string IdArray(const std::vector<std::string>& ids) {
  std::string text = "[";
  for (const std::string& id : ids) text += (text.size() > 1 ? ",\"" : "\"") + id + "\"";
  return text + "]";
}

class SettledAppliesTest : public ::testing::TestWithParam<TStore> {
 protected:
  void SetUp() override {
    TDsServerOptions options;
    if (GetParam() == TStore::Postgres) FUri = options.StoreUri = TPostgresProcess::Shared().CreateDatabase();
    FServer = std::make_unique<TDsServerProcess>(options);
    FProxy = std::make_unique<TLoopbackProxy>(FServer->Port());
  }

  // One number the store holds, read past the server: sql is a count with one text
  // parameter ($1 on PostgreSQL, ?1 on SQLite).
  int64_t Count(const std::string& sql, const std::string& value) {
    if (GetParam() == TStore::Postgres) {
      server::TPgConnection db(FUri);
      server::TPgParams params;
      params.AddText(value);
      server::TPgResult result = db.Run(sql, params);
      return server::TPgRow(result.get(), 0).Int(0);
    }
    server::TSqliteConnection db(FServer->DatabasePath(), server::TSqliteConnection::TMode::ReadOnly);
    std::string text = sql;
    text.replace(text.find("$1"), 2, "?1");
    auto stmt = db.Prepare(text);
    stmt.Bind(1, value);
    stmt.Step();
    return stmt.ColumnInt(0);
  }
  int64_t KeptOf(const std::string& user) {
    return Count("SELECT count(*) FROM APPLY_OUTCOME WHERE USER_NAME = $1", user);
  }
  bool Kept(const std::string& id) { return Count("SELECT count(*) FROM APPLY_OUTCOME WHERE APPLY_ID = $1", id) == 1; }
  bool HasJob(int id) { return Count("SELECT count(*) FROM JOB WHERE JOBID = CAST($1 AS INTEGER)", std::to_string(id)) == 1; }
  // Outcomes of the test user made just now, as if its clients had sent that many applies.
  void KeepOutcomes(int count) {
    const std::string n = std::to_string(count);
    if (GetParam() == TStore::Postgres) {
      server::TPgConnection(FUri).Exec(("INSERT INTO APPLY_OUTCOME SELECT lpad(to_hex(i), 32, '0'), 'tester', "
                                        "extract(epoch FROM now())::bigint, 'done', '{}' FROM generate_series(1, " +
                                        n + ") i").c_str());
      return;
    }
    server::TSqliteConnection db(FServer->DatabasePath());
    db.Exec("PRAGMA busy_timeout = 10000");
    db.Exec(("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + n +
             ") INSERT INTO APPLY_OUTCOME SELECT printf('%032x', i), 'tester', unixepoch(), 'done', '{}' FROM n")
                .c_str());
  }

  std::string FUri;
  std::unique_ptr<TDsServerProcess> FServer;
  std::unique_ptr<TLoopbackProxy> FProxy;
};

INSTANTIATE_TEST_SUITE_P(BothStores, SettledAppliesTest, ::testing::Values(TStore::Sqlite, TStore::Postgres),
                         [](const auto& info) { return info.param == TStore::Sqlite ? "Sqlite" : "Postgres"; });

TEST_P(SettledAppliesTest, OneClientsApplyAfterEveryEditAreAllAcceptedAndLeaveNoOutcomesBehind) {
  TJobsClient client(FServer->Port(), FServer->User(), FServer->Password());
  client.Jobs.Open();
  // Half again as many as the server keeps for one user.
  for (int i = 0; i < 1500; ++i) {
    client.Set(3, "JOBNAME", "edit " + std::to_string(i));
    ASSERT_EQ(client.Jobs.ApplyUpdates(-1), 0) << i;
  }
  // Each apply told the server of the one before; the last is told as the client ends.
  EXPECT_EQ(KeptOf(FServer->User()), 1);
  client.Connection->Close();
  EXPECT_EQ(KeptOf(FServer->User()), 0);
}

TEST_P(SettledAppliesTest, AReplyLostOnABrokenLinkIsSettledByItsIdAndForgottenOnlyAfterwards) {
  TJobsClient client(FProxy->Port(), FServer->User(), FServer->Password());
  client.Jobs.Open();
  client.Set(3, "JOBNAME", "prepares the command");
  ASSERT_EQ(client.Jobs.ApplyUpdates(-1), 0);
  client.Set(3, "JOBNAME", "its reply is lost");
  FProxy->CutOnServerBytes(true);
  EXPECT_THROW(client.Jobs.ApplyUpdates(-1), EApplyOutcomeUnknown);
  FProxy->CutOnServerBytes(false);
  const std::string lost = client.Jobs.PendingApplyId();
  ASSERT_EQ(lost.size(), 32u);
  EXPECT_TRUE(Kept(lost));

  EXPECT_EQ(client.Jobs.ApplyUpdates(-1), 0);  // asks by the id: it was applied
  EXPECT_EQ(client.Jobs.ChangeCount(), 0);
  EXPECT_TRUE(Kept(lost));  // the server has not been told yet
  client.Set(3, "JOBNAME", "next edit");
  ASSERT_EQ(client.Jobs.ApplyUpdates(-1), 0);
  EXPECT_FALSE(Kept(lost));
  EXPECT_EQ(KeptOf(FServer->User()), 1);
}

TEST_P(SettledAppliesTest, AClientThatNeverTellsStillMeetsTheLimit) {
  KeepOutcomes(999);
  auto connection = NewConnection(FServer->Port(), FServer->User(), FServer->Password());
  connection->Open();
  EXPECT_NO_THROW(RawApply(*connection, NewApplyId(), nullptr, 700));
  try {
    RawApply(*connection, NewApplyId(), nullptr, 701);
    ADD_FAILURE() << "the 1001st kept outcome was accepted";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("at most 1000 applies per user for 24 hours"), std::string::npos) << e.Message();
  }
  EXPECT_TRUE(HasJob(700));
  EXPECT_FALSE(HasJob(701));
}

TEST_P(SettledAppliesTest, ForgedOrForeignIdsLeaveAnotherUsersOutcomesAlone) {
  FServer->AddUser("other", "other-password", "editor");
  auto theirs = NewConnection(FServer->Port(), "other", "other-password");
  theirs->Open();
  const std::string theirId = NewApplyId();
  RawApply(*theirs, theirId, nullptr, 800);

  auto mine = NewConnection(FServer->Port(), FServer->User(), FServer->Password());
  mine->Open();
  const std::string myId = NewApplyId();
  RawApply(*mine, myId, IdArray({theirId, NewApplyId()}).c_str(), 801);
  ForgetApplies(*mine, IdArray({theirId}));
  EXPECT_TRUE(Kept(theirId));
  EXPECT_TRUE(Kept(myId));

  // Anything but an array of at most 64 apply ids is refused, and the apply with it.
  const std::vector<std::string> tooMany(65, myId);
  const std::vector<std::pair<std::string, std::string>> refused{
      {"{}", "an array of at most 64"},        {IdArray(tooMany), "an array of at most 64"},
      {"[1]", "must be a string"},              {"[\"ABCDEF\"]", "32 lowercase hexadecimal digits"},
      {"[\"" + myId + "'--\"]", "32 lowercase"},
  };
  for (size_t i = 0; i < refused.size(); ++i) {
    SCOPED_TRACE(refused[i].first);
    const std::string id = NewApplyId();
    try {
      RawApply(*mine, id, refused[i].first.c_str(), 810 + static_cast<int>(i));
      ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find(refused[i].second), std::string::npos) << e.Message();
    }
    EXPECT_THROW(ForgetApplies(*mine, refused[i].first), Exception);
    EXPECT_FALSE(HasJob(810 + static_cast<int>(i)));
    EXPECT_FALSE(Kept(id));
  }
  EXPECT_TRUE(Kept(myId));

  ForgetApplies(*theirs, IdArray({theirId}));
  EXPECT_FALSE(Kept(theirId));
}

}  // namespace
}  // namespace ds::test

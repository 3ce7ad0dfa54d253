// The audit trail of a scripted day against the real dsserver on both stores: every action
// leaves the entry of what happened, and an apply rolled back leaves none that claims it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <memory>

#include "FaultClients.h"
#include "PostgresProcess.h"
#include "ReaderServerFixture.h"
#include "RolesTestSupport.h"
#include "WireSession.h"
#include "platform/sys/Exceptions.h"
#include "proxy/DSClientProxy.h"

namespace ds::test {
namespace {

class AuditTrail : public TReaderServerFixture {
 protected:
  std::vector<std::string> Entries() const { return AuditEntries(*FServer, FUri); }
};

TEST_P(AuditTrail, AScriptedDayIsRecordedAsItHappened) {
  TJobsClient admin(FServer->Port(), FServer->User(), FServer->Password());
  admin.Jobs.Open();
  {
    // Someone else changes job 3 first: admin's edit of it is refused, that of job 8 accepted.
    TJobsClient other(FServer->Port(), FServer->User(), FServer->Password());
    other.Jobs.Open();
    other.Set(3, "JOBNAME", "theirs");
    ASSERT_EQ(other.Jobs.ApplyUpdates(-1), 0);
  }
  admin.Set(3, "JOBNAME", "mine");
  admin.Set(8, "JOBNAME", "eight");
  EXPECT_EQ(admin.Jobs.ApplyUpdates(-1), 1);
  TDSServerMethodsClient(admin.Connection->DBXConnection(), false).ExecuteJob(1);
  RunBackup(*admin.Connection, [](int) {}, "day.db");
  EXPECT_THROW(ConnectAndLogin(FServer->Port(), "rita", "not-her-password"), Exception);
  ASSERT_EQ(RunStoreCommand("usermod", *FServer, FUri, {"--user", "rita", "--lock"}).first, 0);

  const std::vector<std::string> entries = Entries();
  const auto one = [&](const std::vector<std::string>& parts) {
    const auto found = Matching(entries, parts);
    EXPECT_EQ(found.size(), 1u) << parts.front() << " " << parts.back();
    return found.empty() ? std::string() : found.front();
  };
  // Two logins: admin's and the other client's.
  const auto logins = Matching(entries, {"\"user\":\"tester\"", "\"action\":\"login\"", "\"outcome\":\"ok\"",
                                         "\"address\":\"127.0.0.1\"", "\"detail\":\"role=admin\""});
  ASSERT_EQ(logins.size(), 2u);
  EXPECT_NE(logins[0].find("\"instance\":\"" + [] {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return std::string(host);
  }() + ":" + std::to_string(FServer->Port()) + "\""), std::string::npos) << logins[0];
  one({"\"action\":\"apply\"", "\"outcome\":\"ok\"",
       "provider=DSPJob changes=1 accepted=1 refused=0 keys=[3]"});  // the other client's
  const std::string apply = one({"\"user\":\"tester\"", "\"action\":\"apply\"", "\"outcome\":\"partly\"",
                                 "provider=DSPJob changes=2 accepted=1 refused=1 keys=[3,8]"});
  EXPECT_NE(apply.find("\"applyId\":\""), std::string::npos) << apply;  // the client's id of it
  one({"\"action\":\"job\"", "\"outcome\":\"ok\"", "job=1 command=noop"});
  const std::string backup = one({"\"action\":\"backup\"", "\"outcome\":\"ok\"", "file=day.db size="});
  EXPECT_EQ(backup.find("size=0\""), std::string::npos) << backup;
  one({"\"user\":\"rita\"", "\"action\":\"login\"", "\"outcome\":\"failed\""});
  one({"\"action\":\"usermod\"", "\"address\":\"local\"", "\"detail\":\"user=rita locked\""});
  // In the order they happened, and never a password or a row's content beyond its key.
  EXPECT_LT(std::find(entries.begin(), entries.end(), backup), std::find(entries.begin(), entries.end(), entries.back()));
  EXPECT_NE(entries.back().find("usermod"), std::string::npos);
  for (const std::string& entry : entries)
    for (const char* secret : {"tester-password", "not-her-password", "mine", "eight", "theirs"})
      EXPECT_EQ(entry.find(secret), std::string::npos) << entry;
  // --user and --since select.
  EXPECT_EQ(AuditEntries(*FServer, FUri, {"--user", "rita"}).size(), 1u);
  EXPECT_TRUE(AuditEntries(*FServer, FUri, {"--since", "2999-01-01"}).empty());
  EXPECT_EQ(AuditEntries(*FServer, FUri, {"--since", "2000-01-01 00:00"}).size(), entries.size());
}

TEST_P(AuditTrail, AnApplyRolledBackLeavesNoEntryClaimingIt) {
  TJobsClient admin(FServer->Port(), FServer->User(), FServer->Password());
  admin.Jobs.Open();
  {
    TJobsClient other(FServer->Port(), FServer->User(), FServer->Password());
    other.Jobs.Open();
    other.Set(4, "JOBNAME", "theirs");
    ASSERT_EQ(other.Jobs.ApplyUpdates(-1), 0);
  }
  admin.Set(4, "JOBNAME", "mine");
  admin.Set(5, "JOBNAME", "five");
  // No refusal allowed: the one refused rolls the other back too.
  EXPECT_EQ(admin.Jobs.ApplyUpdates(0), 1);
  EXPECT_NE(ServerJobField(FServer->Port(), *FServer, 5, "JOBNAME"), "five");
  const std::vector<std::string> mine = Matching(Entries(), {"\"action\":\"apply\"", "keys=[4,5]"});
  EXPECT_TRUE(mine.empty()) << mine.front();
  EXPECT_EQ(Matching(Entries(), {"\"action\":\"apply\"", "\"outcome\":\"rolled-back\"", "refused=1"}).size(), 1u);
  EXPECT_TRUE(Matching(Entries(), {"\"action\":\"apply\"", "\"outcome\":\"partly\""}).empty());
}

INSTANTIATE_TEST_SUITE_P(Stores, AuditTrail, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PostgreSQL" : "SQLite"; });

}  // namespace
}  // namespace ds::test

// A client killed with SIGKILL while it edits or applies: the next client of the same login
// finds exactly the changes posted before the kill (never a torn one), and applying them
// leaves each on the server once. The client that is killed is this test program itself,
// started again to run only the hidden child case below.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <thread>

#include "ChildProcess.h"
#include "DsServerProcess.h"
#include "TempFolder.h"
#include "container/DMClient.h"

namespace ds::test {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

void Connect(TDMClientContainer& c, uint16_t port, const std::string& user, const std::string& password,
             const std::string& folder) {
  auto& p = c.MyDSServer->Params();
  p.SetValue("HostName", "127.0.0.1");
  p.SetValue("Port", std::to_string(port));
  p.SetValue("DSAuthenticationUser", user);
  p.SetValue("DSAuthenticationPassword", password);
  c.PendingChanges->SetFolder(folder);
}

void PostJob(TClientDataSet& jobs, int id) {
  jobs.Append();
  jobs.FieldByName("JOBID")->SetAsInteger(id);
  jobs.FieldByName("JOBNAME")->SetAsString("Job " + std::to_string(id));
  jobs.FieldByName("DESCRIPTION")->SetAsString("Posted before the kill");
  jobs.Post();
}

void RenameJob1(TClientDataSet& jobs, const std::string& name) {
  for (jobs.First(); !jobs.Eof(); jobs.Next())
    if (jobs.FieldByName("JOBID")->AsInteger() == 1) break;
  jobs.Edit();
  jobs.FieldByName("JOBNAME")->SetAsString(name);
  jobs.Post();
}

// The client to be killed: every 4th step renames job 1, each step posts a new job, and
// each step's end is written out; in "apply" mode it then applies everything at once.
TEST(KilledClientChild, EditsUntilKilled) {
  if (Env("DS_KILLED_CHILD").empty()) GTEST_SKIP() << "started only by KilledClientTest";
  TDMClientContainer c;
  Connect(c, static_cast<uint16_t>(std::stoi(Env("DS_KILLED_PORT"))), Env("DS_KILLED_USER"), Env("DS_KILLED_PASSWORD"),
          Env("DS_KILLED_DATA"));
  c.PendingChanges->SetLogin(Env("DS_KILLED_USER"), "127.0.0.1", Env("DS_KILLED_PORT"));
  c.CDSJobs->Open();
  const int base = std::stoi(Env("DS_KILLED_BASE")), steps = std::stoi(Env("DS_KILLED_STEPS"));
  const bool apply = Env("DS_KILLED_CHILD") == "apply";
  for (int i = 1; i <= steps; ++i) {
    if (i % 4 == 0) RenameJob1(*c.CDSJobs, "edit " + std::to_string(i));
    PostJob(*c.CDSJobs, base + i);
    std::printf("posted %d\n", i);
    std::fflush(stdout);
    if (!apply) ::usleep(300);
  }
  if (apply) {
    std::printf("applying\n");
    std::fflush(stdout);
    c.CDSJobs->ApplyUpdates(-1);
    std::printf("applied\n");
  }
  std::printf("done\n");
  std::fflush(stdout);
  for (;;) ::pause();
}

class KilledClientTest : public ::testing::Test {
 protected:
  struct TFound {
    int Kept = 0;
    std::vector<int> NewIds;   // new jobs in the restored log, ascending
    std::string Job1;          // job 1's name in the restored log
  };
  // Starts the child, kills it with SIGKILL once its output holds `when` plus a random
  // delay, and returns the last step it reported.
  int RunAndKill(const std::string& mode, int base, int steps, const std::string& when, int maxDelayUs,
                 const std::string& folder, std::mt19937& random) {
    const std::string log = (Temp.Path() / ("child-" + std::to_string(base) + ".log")).string();
    TChildProcess child({"/proc/self/exe", "--gtest_filter=KilledClientChild.EditsUntilKilled"}, log,
                        TRunAs{::getuid(), ::getgid()},
                        {{"DS_KILLED_CHILD", mode}, {"DS_KILLED_PORT", std::to_string(Server.Port())},
                         {"DS_KILLED_USER", Server.User()}, {"DS_KILLED_PASSWORD", Server.Password()},
                         {"DS_KILLED_DATA", folder}, {"DS_KILLED_BASE", std::to_string(base)},
                         {"DS_KILLED_STEPS", std::to_string(steps)}});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ReadWholeFile(log).find(when) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || !child.Running()) {
        ADD_FAILURE() << "the child never reported '" << when << "': " << ReadWholeFile(log);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, maxDelayUs)(random)));
    EXPECT_EQ(child.Stop(SIGKILL), 128 + SIGKILL);
    const std::string out = ReadWholeFile(log);
    const size_t at = out.rfind("posted ");
    return at == std::string::npos ? 0 : std::stoi(out.substr(at + 7));
  }
  // A new client of the same login: what it finds kept, put back into its log.
  TFound Restored(TDMClientContainer& c, const std::string& folder, int base) {
    Connect(c, Server.Port(), Server.User(), Server.Password(), folder);
    c.CDSJobs->Open();
    TFound found;
    found.Kept = c.PendingChanges->SetLogin(Server.User(), "127.0.0.1", std::to_string(Server.Port())).Count;
    EXPECT_TRUE(c.PendingChanges->Restore().empty());
    for (const TLoggedChange& change : c.CDSJobs->LoggedChanges()) {
      const int id = change.Values.at(0).AsInteger();
      if (id > base) found.NewIds.push_back(id);
      if (id == 1) found.Job1 = change.Values.at(1).AsString();
    }
    return found;
  }
  // How many times each job id in (base, base + steps] is on the server.
  std::map<int, int> ServerCounts(int base, int steps) {
    TDMClientContainer reader;
    Connect(reader, Server.Port(), Server.User(), Server.Password(), "");
    reader.CDSJobs->Open();
    std::map<int, int> counts;
    for (reader.CDSJobs->First(); !reader.CDSJobs->Eof(); reader.CDSJobs->Next()) {
      const int id = reader.CDSJobs->FieldByName("JOBID")->AsInteger();
      if (id > base && id <= base + steps) ++counts[id];
    }
    return counts;
  }

  TTempFolder Temp{"ds-killed"};
  TDsServerProcess Server;
};

TEST_F(KilledClientTest, AfterAKillWhileEditingExactlyThePostedChangesComeBackAndApplyOnce) {
  std::mt19937 random(std::random_device{}());
  constexpr int kSteps = 200;
  for (int round = 1; round <= 5; ++round) {
    const int base = 1000 * round;
    const std::string folder = (Temp.Path() / ("data" + std::to_string(round))).string();
    const int reported = std::uniform_int_distribution<int>(1, kSteps)(random);
    const int posted = RunAndKill("edit", base, kSteps, "posted " + std::to_string(reported) + "\n", 3000, folder, random);
    SCOPED_TRACE("round " + std::to_string(round) + ", killed after step " + std::to_string(posted));
    ASSERT_GE(posted, reported);
    TDMClientContainer client;
    const TFound found = Restored(client, folder, base);
    // Every step reported is there, at most the one under way when the kill came besides,
    // and the new jobs are a run without gaps: nothing torn, nothing lost.
    const int m = static_cast<int>(found.NewIds.size());
    EXPECT_TRUE(m == posted || m == posted + 1) << m;
    for (int i = 0; i < m; ++i) EXPECT_EQ(found.NewIds[static_cast<size_t>(i)], base + i + 1);
    // Job 1 carries the last rename before the kill: the one of the last whole step, or the
    // one of the step under way. Before the first rename it is not in the log at all.
    const int lastRename = m / 4 * 4, nextRename = (m + 1) / 4 * 4;
    const std::string beforeKill = lastRename > 0 ? "edit " + std::to_string(lastRename) : "";
    const std::string underWay = nextRename > 0 ? "edit " + std::to_string(nextRename) : "";
    EXPECT_TRUE(found.Job1 == beforeKill || found.Job1 == underWay) << found.Job1;
    EXPECT_EQ(found.Kept, m + (found.Job1.empty() ? 0 : 1));
    EXPECT_EQ(client.CDSJobs->ApplyUpdates(-1), 0);
    const std::map<int, int> counts = ServerCounts(base, kSteps);
    EXPECT_EQ(static_cast<int>(counts.size()), m);
    for (const auto& [id, n] : counts) EXPECT_EQ(n, 1) << id;
    EXPECT_EQ(client.CDSJobs->ChangeCount(), 0);
  }
}

TEST_F(KilledClientTest, AfterAKillDuringAnApplyEachChangeIsOnTheServerOnceAfterTheNextApply) {
  std::mt19937 random(std::random_device{}());
  constexpr int kSteps = 2000;
  for (int round = 1; round <= 3; ++round) {
    const int base = 100000 + 10000 * round;
    const std::string folder = (Temp.Path() / ("apply" + std::to_string(round))).string();
    RunAndKill("apply", base, kSteps, "applying\n", 8000, folder, random);
    SCOPED_TRACE("round " + std::to_string(round));
    TDMClientContainer client;
    const TFound found = Restored(client, folder, base);
    // The log was either all kept (the apply's end had not been written) or emptied.
    EXPECT_TRUE(found.NewIds.empty() || static_cast<int>(found.NewIds.size()) == kSteps) << found.NewIds.size();
    int refused = 0;
    client.CDSJobs->OnReconcileError = [&refused](TDataSet&, EReconcileError&, TUpdateKind, TReconcileAction& a) {
      ++refused;
      a = TReconcileAction::raSkip;
    };
    // The killed apply's id came back with its changes: one it had committed is settled by
    // asking, never sent again and refused as somebody else's conflict.
    EXPECT_EQ(client.CDSJobs->ApplyUpdates(-1), 0);
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(client.CDSJobs->ChangeCount(), 0);
    const std::map<int, int> counts = ServerCounts(base, kSteps);
    EXPECT_EQ(static_cast<int>(counts.size()), kSteps);
    for (const auto& [id, n] : counts) EXPECT_EQ(n, 1) << id;
  }
}

}  // namespace
}  // namespace ds::test

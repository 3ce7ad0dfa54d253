// Two servers on a PostgreSQL store that fails over (a primary and its synchronous standby
// under pg_auto_failover), with clients applying and reading all the while: the primary
// killed, then a planned switchover. Calls wait instead of failing, and every change a
// client was told was applied is in the table exactly once. DS_FAILOVER_FULL=1 runs the
// larger version (scripts/failover-test.sh) and prints its figures.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "WaitFor.h"
#include "FailoverFormation.h"
#include "FaultClients.h"
#include "OperatorHttp.h"
#include "platform/db/AppServer.h"

namespace ds::test {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One client on its own thread: inserts a job with an id of its own and applies it, and
// reopens the jobs now and then, until told to stop.
class TLoadClient {
 public:
  TLoadClient(uint16_t port, const std::string& user, const std::string& password, int firstId)
      : FClient(port, user, password), FNextId(firstId) {}
  ~TLoadClient() { Stop(); }

  void Start() {
    FClient.Jobs.Open();
    FThread = std::thread([this] { Loop(); });
  }
  void Stop() {
    FStop = true;
    if (FThread.joinable()) FThread.join();
  }
  /// Applies what is left in the log (after Stop); false when it still cannot.
  bool Settle() {
    for (int attempt = 0; attempt < 10; ++attempt) {
      try {
        if (!FClient.Jobs.Active()) FClient.Jobs.Open();
        if (FClient.Jobs.ChangeCount() == 0 && FClient.Jobs.PendingApplyId().empty()) return true;
        Applied(FClient.Jobs.ApplyUpdates(-1));
      } catch (const Exception& e) {
        Failure(e.Message());
      }
    }
    return false;
  }

  int AppliedSoFar() const { return FAppliedCount; }
  int Failures() const { return FFailures; }
  int Unknown() const { return FUnknown; }
  int Refused() const { return FRefused; }
  std::string FirstFailure() const {
    std::lock_guard lock(FMutex);
    return FFirstFailure;
  }
  /// Every id the client inserted, and those it was told were applied.
  const std::vector<int>& Inserted() const { return FInserted; }
  const std::vector<int>& ReportedApplied() const { return FApplied; }

 private:
  void Loop() {
    for (int round = 0; !FStop; ++round) {
      // A user's pace, well below the outcomes a server keeps per user and day.
      std::this_thread::sleep_for(std::chrono::milliseconds(FFailures > FFailuresSeen ? 200 : 100));
      FFailuresSeen = FFailures;
      try {
        if (!FClient.Jobs.Active()) FClient.Jobs.Open();
        if (round % 4 == 3 && FClient.Jobs.ChangeCount() == 0) {
          FClient.Jobs.Close();
          FClient.Jobs.Open();
          continue;
        }
        const int id = FNextId++;
        FClient.Jobs.Append();
        FClient.Jobs.FieldByName("JOBID")->SetAsInteger(id);
        FClient.Jobs.FieldByName("JOBNAME")->SetAsString("failover " + std::to_string(id));
        FClient.Jobs.FieldByName("DESCRIPTION")->SetAsString("made by the failover test");
        FClient.Jobs.Post();
        FInserted.push_back(id);
        FUnsent.push_back(id);
        Applied(FClient.Jobs.ApplyUpdates(-1));
      } catch (const EApplyOutcomeUnknown& e) {
        ++FUnknown;  // settled by its id at the next apply
        Failure(e.Message());
      } catch (const Exception& e) {
        Failure(e.Message());
      }
    }
  }
  void Applied(int refused) {
    FRefused += refused;
    // The log is empty after an apply that refused nothing: every change in it is applied.
    if (refused == 0 && FClient.Jobs.ChangeCount() == 0) {
      FApplied.insert(FApplied.end(), FUnsent.begin(), FUnsent.end());
      FAppliedCount += static_cast<int>(FUnsent.size());
      FUnsent.clear();
    }
  }
  void Failure(const std::string& message) {
    ++FFailures;
    std::lock_guard lock(FMutex);
    if (FFirstFailure.empty()) FFirstFailure = message;
  }

  TJobsClient FClient;
  int FNextId;
  std::thread FThread;
  std::atomic<bool> FStop{false};
  std::atomic<int> FAppliedCount{0}, FFailures{0}, FUnknown{0}, FRefused{0};
  int FFailuresSeen = 0;
  mutable std::mutex FMutex;
  std::string FFirstFailure;
  std::vector<int> FInserted, FUnsent, FApplied;
};

// Each client's applied changes and failures, and its first failure's message.
std::string Failures(const std::vector<std::unique_ptr<TLoadClient>>& clients) {
  std::string text;
  for (const auto& client : clients)
    text += "\n" + std::to_string(client->AppliedSoFar()) + " applied, " + std::to_string(client->Failures()) +
            " failed: " + client->FirstFailure();
  return text;
}

struct TScale {
  int Clients;
  std::chrono::seconds Steady;  // load before each fault
};

TScale Scale() {
  const char* full = std::getenv("DS_FAILOVER_FULL");
  if (full && std::string(full) == "1") return {10, std::chrono::seconds(10)};
  return {4, std::chrono::seconds(1)};
}

TEST(Failover, KilledPrimaryAndSwitchoverLoseNoAppliedChangeAndSwitchoverShowsNoError) {
  const TScale scale = Scale();
  TFailoverFormation formation;
  TDsServerOptions options;
  options.StoreUri = formation.StoreUri();
  // Room for a failover on a busy machine; calls wait this long for the new primary.
  options.ExtraArgs = {"--threads", "4", "--store-wait", "25", "--http", "0"};
  TDsServerProcess first(options), second(options);
  const uint16_t http = HttpPortOf(first);
  std::vector<std::unique_ptr<TLoadClient>> clients;
  for (int i = 0; i < scale.Clients; ++i) {
    // Each a user of its own, as people at their desks are.
    const std::string user = "load" + std::to_string(i), password = "load-password-" + std::to_string(i);
    first.AddUser(user, password);
    const TDsServerProcess& server = i % 2 ? second : first;
    clients.push_back(std::make_unique<TLoadClient>(server.Port(), user, password, 100000 + i * 100000));
  }
  for (auto& client : clients) client->Start();
  // True once every client has had an apply go through since the call.
  auto allApplyAgain = [&](std::chrono::seconds limit) {
    std::vector<int> before;
    for (auto& client : clients) before.push_back(client->AppliedSoFar());
    return WaitFor(
        [&] {
          for (size_t i = 0; i < clients.size(); ++i)
            if (clients[i]->AppliedSoFar() <= before[i]) return false;
          return true;
        },
        limit);
  };
  ASSERT_TRUE(allApplyAgain(std::chrono::seconds(60))) << "the load does not get going";
  std::this_thread::sleep_for(scale.Steady);

  // The primary's machine dies.
  const uint16_t killed = formation.PrimaryPort();
  ASSERT_NE(killed, 0);
  const Clock::time_point kill = Clock::now();
  formation.KillPrimary();
  // No primary until the monitor has given up on the old one (seconds): the balancer is told.
  EXPECT_TRUE(WaitFor([&] { return HttpGet(http, "/health").Status == 503; }, std::chrono::seconds(60)))
      << "/health did not report the store lost";
  ASSERT_TRUE(WaitFor(
      [&] {
        const uint16_t now = formation.PrimaryPort();
        return now != 0 && now != killed;
      },
      std::chrono::seconds(60)))
      << "the standby did not take over:\n" << formation.Log();
  const double failover = SecondsSince(kill);
  EXPECT_TRUE(allApplyAgain(std::chrono::seconds(60))) << "applies do not succeed again: " << Failures(clients);
  const double recovered = SecondsSince(kill);
  EXPECT_TRUE(WaitFor([&] { return HttpGet(http, "/health").Status == 200; }, std::chrono::seconds(30)));
  int failedAtKill = 0;
  for (auto& client : clients) failedAtKill += client->Failures();

  // The killed node comes back as the standby; then a planned switchover, under load.
  ASSERT_TRUE(WaitFor([&] { return formation.InSync(); }, std::chrono::seconds(120)))
      << "the old primary did not come back as the standby:\n" << formation.Log();
  std::this_thread::sleep_for(scale.Steady);
  const Clock::time_point switchover = Clock::now();
  formation.Switchover();
  const double switchoverCommand = SecondsSince(switchover);
  EXPECT_TRUE(allApplyAgain(std::chrono::seconds(60))) << "applies do not succeed after the switchover: "
                                                       << Failures(clients);
  const double switched = SecondsSince(switchover);
  std::this_thread::sleep_for(scale.Steady);

  int failures = 0, unknown = 0, refused = 0;
  std::string firstFailure;
  for (auto& client : clients) {
    client->Stop();
    EXPECT_TRUE(client->Settle()) << client->FirstFailure();
    failures += client->Failures();
    unknown += client->Unknown();
    refused += client->Refused();
    if (firstFailure.empty()) firstFailure = client->FirstFailure();
  }
  EXPECT_EQ(failures, failedAtKill) << "a client saw an error during the switchover: " << firstFailure;
  EXPECT_EQ(refused, 0) << "a change was refused, as one applied twice would be";

  // What the store holds, read through a server.
  TJobsClient reader(first.Port(), first.User(), first.Password());
  reader.Jobs.Open();
  std::map<int, int> rows;
  for (reader.Jobs.First(); !reader.Jobs.Eof(); reader.Jobs.Next()) ++rows[reader.Jobs.FieldByName("JOBID")->AsInteger()];
  int reported = 0, lost = 0, inserted = 0, missing = 0;
  for (auto& client : clients) {
    for (int id : client->ReportedApplied()) {
      ++reported;
      if (rows[id] != 1) ++lost;
      EXPECT_EQ(rows[id], 1) << "job " << id << " was reported applied";
    }
    for (int id : client->Inserted()) {
      ++inserted;
      if (rows[id] != 1) ++missing;
      EXPECT_EQ(rows[id], 1) << "job " << id << " after every apply was settled";
    }
  }
  EXPECT_EQ(lost, 0);
  std::printf("failover: standby took writes %.1f s after the kill, every client applied again after %.1f s; "
              "switchover: the command took %.1f s, every client applied again after %.1f s; %d changes reported applied (%d inserted), %d calls failed (%d with an "
              "unknown outcome), %d changes lost, %d refused\n",
              failover, recovered, switchoverCommand, switched, reported, inserted, failures, unknown, lost, refused);
  if (!firstFailure.empty()) std::printf("failover: the first failure: %s\n", firstFailure.c_str());
}

}  // namespace
}  // namespace ds::test

// The operator's cluster: /health follows the store, a drained server's clients go on through
// the others with their change logs, and a rolling restart under load is seen by no client.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "FaultClients.h"
#include "HaproxyProcess.h"
#include "OperatorHttp.h"
#include "PostgresProcess.h"
#include "TestThread.h"
#include "platform/sys/Exceptions.h"
#include "proxy/DSClientProxy.h"

namespace ds::test {
namespace {

using Clock = std::chrono::steady_clock;

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(OperatorStoreHealth, HealthIs503WhilePostgresIsDownAnd200OnceItIsBack) {
  TPostgresProcess database;  // of this test alone: it is stopped and started again
  TDsServerOptions options;
  options.StoreUri = database.CreateDatabase();
  options.ExtraArgs = {"--http", "0"};
  TDsServerProcess server(options);
  const uint16_t http = HttpPortOf(server);
  EXPECT_EQ(HttpGet(http, "/health").Status, 200);
  database.Stop();
  EXPECT_TRUE(WaitFor([&] { return HttpGet(http, "/health").Status == 503; }));
  EXPECT_NE(HttpGet(http, "/health").Body.find("store"), std::string::npos);
  database.Start();
  EXPECT_TRUE(WaitFor([&] { return HttpGet(http, "/health").Status == 200; }));
  EXPECT_TRUE(server.Running());
}

// Three servers on one store, each checked by HAProxy on its /health.
class OperatorClusterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FUri = TPostgresProcess::Shared().CreateDatabase();
    std::vector<uint16_t> ports, httpPorts;
    for (int i = 0; i < 3; ++i) {
      FServers.push_back(Start({"--http", "0"}));
      ports.push_back(FServers.back()->Port());
      httpPorts.push_back(HttpPortOf(*FServers.back()));
    }
    FPorts = ports;
    FHttpPorts = httpPorts;
    FBalancer = std::make_unique<THaproxyProcess>(ports, 500, httpPorts);
  }

  std::unique_ptr<TDsServerProcess> Start(std::vector<std::string> extra) {
    TDsServerOptions options;
    options.StoreUri = FUri;
    options.ExtraArgs = {"--threads", "4", "--throttle-addresses", "no"};
    options.ExtraArgs.insert(options.ExtraArgs.end(), extra.begin(), extra.end());
    return std::make_unique<TDsServerProcess>(options);
  }

  // Out of the balancer, drained, started again on its ports, healthy, back in; returns the
  // sessions it had when it left the balancer.
  double RollOver(size_t i) {
    const std::string name = "dsservers/s" + std::to_string(i + 1);
    FBalancer->Command("disable server " + name);
    const double sessions =
        ParseMetrics(HttpGet(FHttpPorts[i], "/metrics").Body).at("dsserver_sessions{state=\"logged_in\"}");
    EXPECT_EQ(FServers[i]->Drain(), 0) << FServers[i]->Output();
    FServers[i] = Start({"--port", std::to_string(FPorts[i]), "--http", "127.0.0.1:" + std::to_string(FHttpPorts[i])});
    EXPECT_TRUE(WaitFor([&] { return HttpGet(FHttpPorts[i], "/health").Status == 200; }));
    FBalancer->Command("enable server " + name);
    return sessions;
  }

  // The server the one session of a client is on, by the servers' own figures.
  size_t ServerWithSessions() {
    for (size_t i = 0; i < FServers.size(); ++i)
      if (ParseMetrics(HttpGet(FHttpPorts[i], "/metrics").Body).at("dsserver_sessions{state=\"logged_in\"}") > 0) return i;
    return FServers.size();
  }

  // What the servers and the balancer say now, for a failure's message.
  std::string Describe(int64_t rounds) {
    std::string text = "rounds " + std::to_string(rounds) + "\n" + FBalancer->Command("show servers state");
    for (size_t i = 0; i < FServers.size(); ++i) {
      const THttpAnswer metrics = HttpGet(FHttpPorts[i], "/metrics");
      text += "server " + std::to_string(i) + ": ";
      for (const auto& [key, value] : ParseMetrics(metrics.Body))
        if (key.find("sessions") != std::string::npos || key.find("queue") != std::string::npos ||
            key.find("store_conn") != std::string::npos || key.find("calls_total") != std::string::npos && value > 0)
          text += key + "=" + std::to_string(value) + " ";
      text += "\n";
    }
    return text;
  }

  const std::string& User() const { return FServers[0]->User(); }
  const std::string& Password() const { return FServers[0]->Password(); }

  std::string FUri;
  std::vector<std::unique_ptr<TDsServerProcess>> FServers;
  std::vector<uint16_t> FPorts, FHttpPorts;
  std::unique_ptr<THaproxyProcess> FBalancer;
};

void AddJob(TJobsClient& client, int id) {
  client.Jobs.Append();
  client.Jobs.FieldByName("JOBID")->SetAsInteger(id);
  client.Jobs.FieldByName("JOBNAME")->SetAsString("job " + std::to_string(id));
  client.Jobs.FieldByName("DESCRIPTION")->SetAsString("made during a drain");
  client.Jobs.Post();
}

TEST_F(OperatorClusterTest, AClientOfADrainedServerGoesOnThroughAnotherWithItsChangeLog) {
  TJobsClient client(FBalancer->Port(), User(), Password());
  client.Connection->Open();
  client.Jobs.Open();
  AddJob(client, 700001);  // in the change log, not applied yet
  const size_t first = ServerWithSessions();
  ASSERT_LT(first, FServers.size());

  FBalancer->Command("disable server dsservers/s" + std::to_string(first + 1));
  EXPECT_EQ(FServers[first]->Drain(), 0) << FServers[first]->Output();
  // As every page does before its request: the connection is opened again first.
  client.Connection->Open();
  EXPECT_NO_THROW(TDSServerMethodsClient(client.Connection->DBXConnection()).GetServerDateTime());
  EXPECT_EQ(client.Jobs.ApplyUpdates(-1), 0);
  EXPECT_EQ(client.Jobs.ChangeCount(), 0);
  EXPECT_EQ(ServerJobField(FBalancer->Port(), *FServers[(first + 1) % 3], 700001, "JOBNAME"), "job 700001");
}

// Clients that call a method, read a dataset and apply an insert without pause, while each
// server in turn is restarted. DS_ROLLING_CLIENTS sets how many (6 by default).
TEST_F(OperatorClusterTest, ARollingRestartUnderLoadShowsNoClientAnErrorAndAppliesEveryChangeOnce) {
  const char* wanted = std::getenv("DS_ROLLING_CLIENTS");
  const int clients = wanted ? std::atoi(wanted) : 6;
  std::atomic<bool> stop{false};
  std::atomic<int64_t> calls{0}, applied{0}, rounds{0};
  std::mutex mutex;
  std::vector<std::string> errors;
  std::vector<TTestThread> threads;
  // A user of its own for each client: the store keeps the outcomes of at most 1000 applies
  // per user and day, and each client stays below that.
  constexpr int kAppliesPerClient = 900;
  for (int c = 0; c < clients; ++c) FServers[0]->AddUser("roller" + std::to_string(c), "roller-password");
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      TJobsClient client(FBalancer->Port(), "roller" + std::to_string(c), "roller-password");
      int mine = 0;
      client.Jobs.SetPacketSize(-1);
      for (int round = 0; !stop; ++round) {
        try {
          client.Connection->Open();
          TDSServerMethodsClient(client.Connection->DBXConnection()).GetServerDateTime();
          client.Jobs.Close();
          client.Jobs.Open();
          calls += 2;
          if (mine < kAppliesPerClient) {
            AddJob(client, 800000 + c * 10000 + round);
            ++calls;
            if (client.Jobs.ApplyUpdates(-1) != 0) throw Exception("a change was refused");
            ++applied;
            ++mine;
          }
          ++rounds;
        } catch (const std::exception& e) {
          std::lock_guard lock(mutex);
          errors.push_back("client " + std::to_string(c) + " round " + std::to_string(round) + ": " + e.what());
          client.Jobs.CancelUpdates();
        }
      }
    });
  }
  // However the test ends, the clients stop first.
  struct TStopClients {
    std::atomic<bool>& Stop;
    std::vector<TTestThread>& Threads;
    ~TStopClients() {
      Stop = true;
      for (TTestThread& t : Threads) {
        try {
          t.Join();
        } catch (const std::exception& e) {
          ADD_FAILURE() << e.what();
        }
      }
    }
  } stopClients{stop, threads};
  const auto start = Clock::now();
  ASSERT_TRUE(WaitFor([&] { return rounds >= clients * 2; }));
  double drainedSessions = 0;
  for (size_t i = 0; i < FServers.size(); ++i) {
    drainedSessions += RollOver(i);
    const int64_t before = rounds;
    ASSERT_TRUE(WaitFor([&] { return rounds >= before + clients; })) << Describe(rounds) << [&] {
      std::lock_guard lock(mutex);
      std::string text;
      for (size_t e = 0; e < errors.size() && e < 5; ++e) text += errors[e] + "\n";
      return text + std::to_string(errors.size()) + " errors";
    }();  // served on in between
  }
  stop = true;
  JoinAll(threads);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("rolling restart under %d clients: %lld calls, %lld applies in %.1f s, %zu errors\n", clients,
              static_cast<long long>(calls.load()), static_cast<long long>(applied.load()), seconds, errors.size());
  for (const std::string& e : errors) ADD_FAILURE() << e;
  EXPECT_GE(drainedSessions, clients) << "the servers drained no clients away";

  // Every apply that succeeded is in the store exactly once, and none that failed.
  TJobsClient reader(FBalancer->Port(), User(), Password());
  reader.Jobs.SetPacketSize(-1);
  reader.Jobs.Open();
  int64_t stored = 0;
  for (reader.Jobs.First(); !reader.Jobs.Eof(); reader.Jobs.Next())
    if (reader.Jobs.FieldByName("JOBID")->AsInteger() >= 800000) ++stored;
  EXPECT_EQ(stored, applied.load());
  for (const auto& server : FServers) EXPECT_EQ(server->Output().find("cut off"), std::string::npos) << server->Output();
}

}  // namespace
}  // namespace ds::test

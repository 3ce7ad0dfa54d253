#include "LoadRun.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "FaultClients.h"
#include "ServerProbe.h"
#include "TestThread.h"
#include "platform/db/ReconcileError.h"
#include "platform/sys/Exceptions.h"
#include "proxy/DSClientProxy.h"

namespace ds::test {
namespace {

// The counters are atomic because many clients add to them; Mutex guards FirstFailure, which later
// failures leave as it is.
struct TTally {
  std::atomic<int64_t> Calls{0};
  std::atomic<int64_t> Failures{0};
  std::mutex Mutex;
  std::string FirstFailure;
  void Fail(const std::string& what) {
    ++Failures;
    std::lock_guard lock(Mutex);
    if (FirstFailure.empty()) FirstFailure = what;
  }
};

// Applies the change log and counts each refused change as a failure.
void Apply(TJobsClient& client, TTally& tally) {
  client.Jobs.OnReconcileError = [&](TDataSet&, EReconcileError& e, TUpdateKind, TReconcileAction& action) {
    tally.Fail(std::string("refused: ") + e.what());
    action = TReconcileAction::raCancel;
  };
  ++tally.Calls;
  client.Jobs.ApplyUpdates(-1);
}

void OneRound(TJobsClient& client, int jobId, TTally& tally) {
  TDSServerMethodsClient methods(client.Connection->DBXConnection());
  // Counted before the call, so one that raises is included. A full round adds 6 and opening the
  // connection 1: 20 clients with 3 rounds make 20 * (1 + 3 * 6) = 380.
  ++tally.Calls;
  methods.GetServerDateTime();
  ++tally.Calls;
  methods.ExecuteJob(1);
  ++tally.Calls;
  if (methods.ListofCustomer()->Size() == 0) tally.Fail("no customers");

  client.Jobs.Close();
  ++tally.Calls;
  client.Jobs.Open();
  client.Jobs.Append();
  client.Jobs.FieldByName("JOBID")->SetAsInteger(jobId);
  client.Jobs.FieldByName("JOBNAME")->SetAsString("load " + std::to_string(jobId));
  client.Jobs.FieldByName("DESCRIPTION")->SetAsString("inserted by the load run");
  client.Jobs.Post();
  Apply(client, tally);
  client.GoTo(jobId);
  client.Jobs.Delete();
  Apply(client, tally);
}

void RunClient(const TLoadTarget& target, int index, const TLoadOptions& options, int rounds, TTally& tally) {
  try {
    const std::string user = options.UserPerClient ? target.User + "-" + std::to_string(index) : target.User;
    TJobsClient client(target.Port, user, target.Password);
    ++tally.Calls;
    client.Connection->Open();
    for (int round = 0; round < rounds; ++round) {
      try {
        OneRound(client, 100000 + index * 1000 + round, tally);
      } catch (const std::exception& e) {
        tally.Fail(e.what());
        client.Jobs.CancelUpdates();
      }
    }
    // Ending in order tells the server which outcomes it need not keep.
    client.Connection->Close();
  } catch (const std::exception& e) {
    tally.Fail(e.what());
  }
}

}  // namespace

void AddLoadUsers(const TDsServerProcess& server, const std::string& user, const std::string& password,
                  const TLoadOptions& options) {
  // RunLoadOn's clients and the two it runs around them.
  for (int i = 0; i <= options.Clients + 1; ++i) server.AddUser(user + "-" + std::to_string(i), password);
}

TLoadResult RunLoad(const TLoadOptions& options) {
  TDsServerOptions serverOptions;
  serverOptions.ExtraArgs = {"--threads", "4"};
  TDsServerProcess server(serverOptions);
  if (options.UserPerClient) AddLoadUsers(server, server.User(), server.Password(), options);
  return RunLoadOn({server.Port(), server.User(), server.Password(), ServerPid(server)}, options);
}

TLoadResult RunLoadOn(const TLoadTarget& server, const TLoadOptions& options) {
  const pid_t pid = server.Pid;
  TTally warmup;
  RunClient(server, options.Clients, options, 1, warmup);  // first-use costs out of the measure
  TLoadResult result;
  result.RssBeforeKiB = pid > 0 ? ResidentKiB(pid) : -1;

  TTally tally;
  const auto start = std::chrono::steady_clock::now();
  std::vector<TTestThread> clients;
  clients.reserve(static_cast<size_t>(options.Clients));
  for (int i = 0; i < options.Clients; ++i)
    clients.emplace_back([&, i] { RunClient(server, i, options, options.Rounds, tally); });
  JoinAll(clients);
  result.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // One more client, so the server has handled the others' goodbyes before the reading.
  RunClient(server, options.Clients + 1, options, 1, warmup);
  result.RssAfterKiB = pid > 0 ? ResidentKiB(pid) : -1;
  result.Calls = tally.Calls;
  result.Failures = tally.Failures + warmup.Failures;
  result.FirstFailure = !warmup.FirstFailure.empty() ? warmup.FirstFailure : tally.FirstFailure;
  return result;
}

}  // namespace ds::test

// The PostgreSQL store under the real server, next to baselines measured in the same run:
// the load benchmark against one server and against three behind HAProxy on the same
// database, each server pinned to cores of its own; opening a large table into a client dataset next to a bare libpq fetch of the
// same rows; applying many modifications next to the same updates as prepared statements.
//   bench_scaleout [--rows N] [--updates N] [--clients N] [--rounds N] [--repeats N]
//                  [--server-cores N (0: not pinned)]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../BenchArgs.h"
#include "../BenchConnection.h"
#include "CorePinning.h"
#include "DsServerProcess.h"
#include "HaproxyProcess.h"
#include "LoadRun.h"
#include "PgBaseline.h"
#include "PostgresProcess.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/DSProviderConnection.h"
#include "platform/dbx/SQLConnection.h"
#include "server/store/BenchTable.h"
#include "server/store/PostgresStore.h"

namespace {

using Clock = std::chrono::steady_clock;
using ds::bench::Seconds;

using ds::bench::ArgValue;

ds::test::TDsServerProcess StoreServer(const std::string& uri) {
  ds::test::TDsServerOptions options;
  options.StoreUri = uri;
  options.ExtraArgs = {"--threads", "4", "--throttle-addresses", "no"};
  return ds::test::TDsServerProcess(options);
}

// One server on cores of its own against three on as many cores each, through HAProxy;
// the load generator, PostgreSQL and HAProxy run on the other cores. So the single server
// is held to its cores, and three servers have three times as many.
struct TLoadSetup {
  int Clients = 100;
  int Rounds = 20;
  int Repeats = 3;
  int CoresPerServer = 2;
};

struct TLoadBest {
  double Rate = 0;
  double ServerCpuPerCall = 0;  // seconds of the servers' CPU per call, in the best run
  double ClientCpuPerCall = 0;
  double PostgresCpuPerCall = 0;
  double BalancerCpuPerCall = 0;
  // The load generator's CPU (getrusage of this process) as a share of all the CPU the run
  // used, and of the cores it had: the figure is about the servers only while it is small.
  double ClientShareOfCpu() const {
    return ClientCpuPerCall / (ServerCpuPerCall + ClientCpuPerCall + PostgresCpuPerCall + BalancerCpuPerCall);
  }
  double ClientShareOfCores(size_t cores) const { return ClientCpuPerCall * Rate / static_cast<double>(cores); }
  int64_t Failures = 0;
  std::string FirstFailure;
  void Take(const ds::test::TLoadResult& r, const std::vector<double>& cpu) {
    Failures += r.Failures;
    if (FirstFailure.empty()) FirstFailure = r.FirstFailure;
    const double rate = static_cast<double>(r.Calls) / r.Seconds;
    if (rate <= Rate) return;
    Rate = rate;
    const double calls = static_cast<double>(r.Calls);
    ServerCpuPerCall = cpu[0] / calls;
    ClientCpuPerCall = cpu[1] / calls;
    PostgresCpuPerCall = cpu[2] / calls;
    BalancerCpuPerCall = cpu[3] / calls;
  }
};

bool Load(ds::test::TPostgresProcess& database, const TLoadSetup& setup) {
  using namespace ds::test;
  const std::string uri = database.CreateDatabase();
  TDsServerProcess a = StoreServer(uri), b = StoreServer(uri), c = StoreServer(uri);
  TDsServerProcess* servers[] = {&a, &b, &c};
  // The servers take the last cores; the first ones (where interrupts mostly land) go to
  // the rest. HAProxy, started after this process is pinned, follows it.
  const std::vector<int> cores = ds::bench::AllowedCores();
  const size_t need = 3 * static_cast<size_t>(setup.CoresPerServer);
  const bool pinned = setup.CoresPerServer > 0 && cores.size() >= need + 3;
  const std::vector<int> rest(cores.begin(), cores.end() - static_cast<long>(pinned ? need : 0));
  auto pinRest = [&](const std::vector<int>& to) {
    ds::bench::PinProcess(::getpid(), to);
    for (pid_t pid : ds::bench::ChildTree("postgres")) ds::bench::PinProcess(pid, to);
  };
  if (pinned) {
    for (size_t i = 0; i < 3; ++i) {
      const auto from = cores.end() - static_cast<long>(need) + static_cast<long>(i) * setup.CoresPerServer;
      ds::bench::PinProcess(servers[i]->Pid(), std::vector<int>(from, from + setup.CoresPerServer));
    }
    pinRest(rest);
  }
  THaproxyProcess balancer({a.Port(), b.Port(), c.Port()}, 2000);

  // CPU seconds so far of: the servers measured, this process, PostgreSQL, HAProxy.
  auto cpu = [&](size_t count) {
    double served = 0;
    for (size_t i = 0; i < count; ++i) served += ds::bench::ProcessCpuSeconds(servers[i]->Pid());
    return std::vector<double>{served, ds::bench::OwnCpuSeconds(), ds::bench::ChildrenCpuSeconds("postgres"),
                               ds::bench::ChildrenCpuSeconds("haproxy")};
  };
  auto since = [](std::vector<double> now, const std::vector<double>& then) {
    for (size_t i = 0; i < now.size(); ++i) now[i] -= then[i];
    return now;
  };
  const TLoadOptions options{setup.Clients, setup.Rounds, true};
  AddLoadUsers(a, a.User(), a.Password(), options);
  TLoadBest one, three;
  // Alternated, so that a spell of other load on the machine hits both sides alike.
  for (int r = 0; r < setup.Repeats; ++r) {
    std::vector<double> before = cpu(1);
    const TLoadResult single = RunLoadOn({a.Port(), a.User(), a.Password(), -1}, options);
    one.Take(single, since(cpu(1), before));
    before = cpu(3);
    const TLoadResult spread = RunLoadOn({balancer.Port(), a.User(), a.Password(), -1}, options);
    three.Take(spread, since(cpu(3), before));
  }
  if (pinned) pinRest(cores);  // the open and apply figures run as before
  const std::string where =
      pinned ? std::to_string(setup.CoresPerServer) + " cores each"
             : setup.CoresPerServer > 0 ? "not pinned: too few cores" : "not pinned";
  const double ratio = three.Rate / one.Rate;
  std::printf("load:   %d clients x %d rounds, best of %d; one server %.0f calls/s, three behind HAProxy %.0f "
              "calls/s (%s), ratio %.2f (target >= 2.8); failures %lld + %lld\n",
              setup.Clients, setup.Rounds, setup.Repeats, one.Rate, three.Rate, where.c_str(), ratio,
              static_cast<long long>(one.Failures), static_cast<long long>(three.Failures));
  std::printf("        CPU per call, one / three: servers %.0f / %.0f us, load generator %.0f / %.0f us, "
              "PostgreSQL %.0f / %.0f us, HAProxy %.0f / %.0f us\n",
              one.ServerCpuPerCall * 1e6, three.ServerCpuPerCall * 1e6, one.ClientCpuPerCall * 1e6,
              three.ClientCpuPerCall * 1e6, one.PostgresCpuPerCall * 1e6, three.PostgresCpuPerCall * 1e6,
              one.BalancerCpuPerCall * 1e6, three.BalancerCpuPerCall * 1e6);
  std::printf("        load generator, one / three: %.0f%% / %.0f%% of the CPU the run used, %.0f%% / %.0f%% of the %zu "
              "cores it runs on\n",
              one.ClientShareOfCpu() * 100, three.ClientShareOfCpu() * 100, one.ClientShareOfCores(rest.size()) * 100,
              three.ClientShareOfCores(rest.size()) * 100, rest.size());
  std::printf("RESULT scaleout_load_generator_cpu_share %.3f info 0\n", three.ClientShareOfCpu());
  std::printf("RESULT scaleout_three_servers_vs_one %.3f >= 2.8 %s\n", ratio,
              pinned ? (std::to_string(setup.CoresPerServer) + "_cores_per_server").c_str() : "not_pinned");
  if (one.Failures + three.Failures > 0)
    std::printf("        first failure: %s\n", (one.FirstFailure.empty() ? three.FirstFailure : one.FirstFailure).c_str());
  return one.Failures + three.Failures == 0;
}

bool OpenAndApply(ds::test::TPostgresProcess& database, int rows, int updates) {
  using namespace ds;
  const std::string uri = database.CreateDatabase();
  {
    server::TPostgresStore store(uri, 1);
    GenerateBigTable(store, rows);
  }
  test::TDsServerProcess server = StoreServer(uri);

  // Baselines first, best of two; the client then repeats the same updates on the same rows.
  double fetchSeconds = 1e9;
  int64_t fetched = 0;
  for (int i = 0; i < 2; ++i) {
    const auto t = Clock::now();
    fetched = bench::FetchBench(uri);
    fetchSeconds = std::min(fetchSeconds, Seconds(t));
  }
  const auto oldRows = bench::FirstPgBenchRows(uri, updates);
  auto t = Clock::now();
  bench::UpdatePgBench(uri, oldRows);
  const double baselineApplySeconds = Seconds(t);

  TSQLConnection connection;
  TDSProviderConnection provider;
  bench::ConnectToServer(connection, provider, server);
  double openSeconds = 1e9;
  TClientDataSet data;
  data.SetName("CDSBench");
  data.SetProviderName("DSPBench");
  data.SetRemoteServer(&provider);
  for (int i = 0; i < 2; ++i) {
    data.Close();
    t = Clock::now();
    data.Open();
    openSeconds = std::min(openSeconds, Seconds(t));
  }
  data.First();
  for (int i = 0; i < updates; ++i) {
    data.Edit();
    data.FieldByName("AMOUNT")->SetAsFloat(data.FieldByName("AMOUNT")->AsFloat() + 1);
    data.Post();
    data.Next();
  }
  t = Clock::now();
  const int errors = data.ApplyUpdates(-1);
  const double applySeconds = Seconds(t);

  const double fetchRate = fetched / fetchSeconds, openRate = data.RecordCount() / openSeconds;
  std::printf("open:   %d rows; client %.0f rows/s, bare libpq fetch %.0f rows/s, ratio %.2f (target >= 0.9)\n",
              data.RecordCount(), openRate, fetchRate, openRate / fetchRate);
  std::printf("apply:  %d modifications; client %.3f s, prepared libpq statements %.3f s, ratio %.2f "
              "(target >= 0.5), refused %d\n",
              updates, applySeconds, baselineApplySeconds, baselineApplySeconds / applySeconds, errors);
  std::printf("RESULT scaleout_open_vs_libpq_fetch %.3f >= 0.9 %d_rows\n", openRate / fetchRate, data.RecordCount());
  std::printf("RESULT scaleout_apply_vs_libpq_prepared %.3f >= 0.5 %d_modifications\n",
              baselineApplySeconds / applySeconds, updates);
  return errors == 0 && data.RecordCount() == rows;
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = ArgValue(argc, argv, "--rows", 1000000);
  const int updates = std::min(ArgValue(argc, argv, "--updates", 10000), rows);
  TLoadSetup load;
  load.Clients = ArgValue(argc, argv, "--clients", load.Clients);
  load.Rounds = ArgValue(argc, argv, "--rounds", load.Rounds);
  load.Repeats = std::max(1, ArgValue(argc, argv, "--repeats", load.Repeats));
  load.CoresPerServer = ArgValue(argc, argv, "--server-cores", load.CoresPerServer);
  try {
    ds::test::TPostgresProcess database;
    const bool loadOk = Load(database, load);
    const bool dataOk = OpenAndApply(database, rows, updates);
    return loadOk && dataOk ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_scaleout: %s\n", e.what());
    return 1;
  }
}

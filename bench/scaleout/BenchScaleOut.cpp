// The PostgreSQL store under the real server, next to baselines measured in the same run:
// the load benchmark against one server and against three behind HAProxy on the same
// database; opening a large table into a client dataset next to a bare libpq fetch of the
// same rows; applying many modifications next to the same updates as prepared statements.
//   bench_scaleout [--rows N] [--updates N] [--clients N] [--rounds N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "DsServerProcess.h"
#include "HaproxyProcess.h"
#include "LoadRun.h"
#include "PgBaseline.h"
#include "PostgresProcess.h"
#include "ServerProbe.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/DSProviderConnection.h"
#include "platform/dbx/SQLConnection.h"
#include "server/store/PostgresStore.h"

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

int ArgValue(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == name) return std::atoi(argv[i + 1]);
  return fallback;
}

ds::test::TDsServerProcess StoreServer(const std::string& uri) {
  ds::test::TDsServerOptions options;
  options.StoreUri = uri;
  options.ExtraArgs = {"--threads", "4"};
  return ds::test::TDsServerProcess(options);
}

bool Load(ds::test::TPostgresProcess& database, int clients, int rounds) {
  using namespace ds::test;
  const TLoadOptions options{clients, rounds};
  const std::string uri = database.CreateDatabase();
  TLoadResult one, three;
  {
    TDsServerProcess server = StoreServer(uri);
    one = RunLoadOn({server.Port(), server.User(), server.Password(), ServerPid(server)}, options);
  }
  {
    TDsServerProcess a = StoreServer(uri), b = StoreServer(uri), c = StoreServer(uri);
    THaproxyProcess balancer({a.Port(), b.Port(), c.Port()}, 2000);
    three = RunLoadOn({balancer.Port(), a.User(), a.Password(), -1}, options);
  }
  const double oneRate = one.Calls / one.Seconds, threeRate = three.Calls / three.Seconds;
  std::printf("load:   %d clients x %d rounds; one server %.0f calls/s, three behind HAProxy %.0f calls/s, "
              "ratio %.2f; failures %lld + %lld\n",
              clients, rounds, oneRate, threeRate, threeRate / oneRate, static_cast<long long>(one.Failures),
              static_cast<long long>(three.Failures));
  std::printf("RESULT scaleout_three_servers_vs_one %.3f info 0\n", threeRate / oneRate);
  if (one.Failures + three.Failures > 0)
    std::printf("        first failure: %s\n", (one.FirstFailure.empty() ? three.FirstFailure : one.FirstFailure).c_str());
  return one.Failures + three.Failures == 0;
}

bool OpenAndApply(ds::test::TPostgresProcess& database, int rows, int updates) {
  using namespace ds;
  const std::string uri = database.CreateDatabase();
  server::TPostgresStore(uri, 1).GenerateBigTable(rows);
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
  connection.Params().SetValue("HostName", "127.0.0.1");
  connection.Params().SetValue("Port", std::to_string(server.Port()));
  connection.Params().SetValue("DSAuthenticationUser", server.User());
  connection.Params().SetValue("DSAuthenticationPassword", server.Password());
  connection.Open();
  TDSProviderConnection provider;
  provider.SetServerClassName("TDMMainServerModule");
  provider.SetSQLConnection(&connection);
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
  std::printf("open:   %d rows; client %.0f rows/s, bare libpq fetch %.0f rows/s, ratio %.2f (target >= 0.6)\n",
              data.RecordCount(), openRate, fetchRate, openRate / fetchRate);
  std::printf("apply:  %d modifications; client %.3f s, prepared libpq statements %.3f s, ratio %.2f "
              "(target >= 0.5), refused %d\n",
              updates, applySeconds, baselineApplySeconds, baselineApplySeconds / applySeconds, errors);
  std::printf("RESULT scaleout_open_vs_libpq_fetch %.3f >= 0.6 %d_rows\n", openRate / fetchRate, data.RecordCount());
  std::printf("RESULT scaleout_apply_vs_libpq_prepared %.3f >= 0.5 %d_modifications\n",
              baselineApplySeconds / applySeconds, updates);
  return errors == 0 && data.RecordCount() == rows;
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = ArgValue(argc, argv, "--rows", 1000000);
  const int updates = std::min(ArgValue(argc, argv, "--updates", 10000), rows);
  const int clients = ArgValue(argc, argv, "--clients", 100);
  const int rounds = ArgValue(argc, argv, "--rounds", 10);
  try {
    ds::test::TPostgresProcess database;
    const bool loadOk = Load(database, clients, rounds);
    const bool dataOk = OpenAndApply(database, rows, updates);
    return loadOk && dataOk ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_scaleout: %s\n", e.what());
    return 1;
  }
}

// Opening a large provider table into a client dataset and applying many changes, next to
// the same work straight on SQLite; and the client's memory per row next to the raw values.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "DsServerProcess.h"
#include "SqliteBaseline.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/DSProviderConnection.h"
#include "platform/dbx/SQLConnection.h"
#include "server/store/SqliteStore.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// Resident memory of this process in bytes.
long ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4096;
}

// Measures the time spent inside the provider connection's apply (delta to JSON, wire,
// server) so the dataset's own part shows.
class TTimedAppServer : public ds::IAppServer {
 public:
  explicit TTimedAppServer(ds::IAppServer& inner) : FInner(inner) {}
  double ApplySeconds = 0;
  std::unique_ptr<ds::TDataPacket> AS_GetRecords(const std::string& p, int c, int o, const ds::TParams& prm,
                                                 int s) override {
    return FInner.AS_GetRecords(p, c, o, prm, s);
  }
  ds::TApplyResult AS_ApplyUpdates(const std::string& p, const ds::TDelta& d, int m) override {
    const auto t = Clock::now();
    auto r = FInner.AS_ApplyUpdates(p, d, m);
    ApplySeconds += std::chrono::duration<double>(Clock::now() - t).count();
    return r;
  }

 private:
  ds::IAppServer& FInner;
};

int ArgValue(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == name) return std::atoi(argv[i + 1]);
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ds;
  const int rows = ArgValue(argc, argv, "--rows", 1000000);
  const int updates = std::min(ArgValue(argc, argv, "--updates", 10000), rows);
  try {
    test::TDsServerProcess server;
    const auto db = server.DatabasePath();
    {
      server::TSqliteStore store(db);
      store.GenerateBigTable(rows);
    }
    const auto baselineDb = server.Folder() / "baseline.db";
    bench::CopyDatabase(db, baselineDb);

    auto t = Clock::now();
    const int64_t scanned = bench::ScanBench(db);
    const double scanSeconds = Seconds(t);

    TSQLConnection connection;
    connection.Params().SetValue("HostName", "127.0.0.1");
    connection.Params().SetValue("Port", std::to_string(server.Port()));
    connection.Params().SetValue("DSAuthenticationUser", server.User());
    connection.Params().SetValue("DSAuthenticationPassword", server.Password());
    connection.Open();
    TDSProviderConnection provider;
    provider.SetServerClassName("TDMMainServerModule");
    provider.SetSQLConnection(&connection);
    TClientDataSet data;
    data.SetName("CDSBench");
    data.SetProviderName("DSPBench");
    TTimedAppServer timed(provider);
    data.SetRemoteServer(&timed);

    // The transfer alone: every value read off the provider's packet, nothing stored.
    t = Clock::now();
    int64_t transferred = 0;
    {
      auto packet = provider.AS_GetRecords("DSPBench", -1, grMetaData, TParams(), 0);
      while (packet->Next()) {
        transferred += packet->GetInt32(0) + static_cast<int64_t>(packet->GetString(1).size()) +
                       static_cast<int64_t>(packet->GetDouble(2)) + packet->GetInt32(3) +
                       static_cast<int64_t>(packet->GetDateTime(4)) + packet->GetBoolean(5);
      }
    }
    const double transferSeconds = Seconds(t);
    if (transferred == 42) std::printf("\n");

    const long before = ResidentBytes();
    t = Clock::now();
    data.Open();
    const double openSeconds = Seconds(t);
    const long after = ResidentBytes();
    const double perRow = static_cast<double>(after - before) / std::max(1, data.RecordCount());
    const double rawPerRow = static_cast<double>(bench::RawBenchBytes(db)) / std::max<int64_t>(1, scanned);

    const auto oldRows = bench::FirstBenchRows(baselineDb, updates);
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
    t = Clock::now();
    bench::UpdateBench(baselineDb, oldRows);
    const double baselineApplySeconds = Seconds(t);

    const double scanRate = scanned / scanSeconds, openRate = data.RecordCount() / openSeconds;
    std::printf("rows %d, updates %d\n", rows, updates);
    std::printf("open:   client %.0f rows/s, SQLite scan %.0f rows/s, ratio %.2f (target >= 0.6)\n", openRate,
                scanRate, openRate / scanRate);
    std::printf("        transfer alone %.0f rows/s (ratio %.2f): the rest is the dataset's own work\n",
                scanned / transferSeconds, scanned / transferSeconds / scanRate);
    std::printf("apply:  client %.3f s, SQLite %.3f s, ratio %.2f (target >= 0.5), refused %d\n", applySeconds,
                baselineApplySeconds, baselineApplySeconds / applySeconds, errors);
    std::printf("        of which the provider call %.3f s (delta as JSON, wire, server)\n", timed.ApplySeconds);
    std::printf("memory: %.1f bytes/row resident, raw values %.1f bytes/row, ratio %.2f (target <= 2)\n", perRow,
                rawPerRow, perRow / rawPerRow);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_datasets: %s\n", e.what());
    return 1;
  }
}

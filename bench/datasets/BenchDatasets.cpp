// Opening a large provider table into a client dataset and applying many changes, next to
// the same work straight on SQLite; and the client's memory per row next to the raw values.
// With no size given it runs the growth series (10k rows / 1k changes, 100k / 10k, 1M / 100k)
// so that the cost per row can be seen to stay flat. Each figure is the best of several runs
// (the machine's other load only ever adds time); the contenders take turns in every run.
// A size gets --repeat runs at 1M rows and more when it is smaller (times the square root of
// how many times smaller, at most 30): an open of 10k rows takes milliseconds, so one stall
// of the machine decides a run, and a run costs little.
//   bench_datasets [--rows N --updates N] [--repeat N]
// Lines starting with "RESULT" are read by bench/run-all.sh.
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "../BenchArgs.h"
#include "../BenchConnection.h"
#include "../BenchLoad.h"
#include "DsServerProcess.h"
#include "SqliteBaseline.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/DSProviderConnection.h"
#include "platform/dbx/SQLConnection.h"
#include "server/store/BenchTable.h"
#include "server/store/SqliteStore.h"

namespace {

using Clock = std::chrono::steady_clock;

using ds::bench::Seconds;

// Resident memory of this process in bytes.
long ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4096;
}

// Heap bytes in use (small blocks and mapped ones): unlike the resident size it does not
// count memory freed earlier and kept by the allocator.
double HeapBytes() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}

// CPU seconds used so far by a process (user and system).
double ProcessCpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t end = text.rfind(')');
  if (end == std::string::npos) return 0;
  std::istringstream fields(text.substr(end + 2));
  std::string skip;
  for (int i = 3; i < 14; ++i) fields >> skip;  // state .. cmajflt
  double user = 0, system = 0;
  fields >> user >> system;
  return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double SelfCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Measures the time spent inside the provider connection's apply (delta text, wire,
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
    ApplySeconds = std::chrono::duration<double>(Clock::now() - t).count();
    return r;
  }
  ds::TApplyResult ApplyDelta(const std::string& p, const ds::IDeltaSource& d, int m) override {
    const auto t = Clock::now();
    auto r = FInner.ApplyDelta(p, d, m);
    ApplySeconds = std::chrono::duration<double>(Clock::now() - t).count();
    return r;
  }

 private:
  ds::IAppServer& FInner;
};

using ds::bench::ArgValue;

struct TSizeResult {
  int Rows = 0, Updates = 0;
  double ScanSeconds = 1e300, OpenSeconds = 1e300, TransferSeconds = 1e300;
  double ApplySeconds = 1e300, ProviderApplySeconds = 1e300, BaselineApplySeconds = 1e300;
  double HeapPerRow = 0, ResidentPerRow = 0, RawPerRow = 0;
  // CPU of each side during the fastest open: shows which one the pipeline waits for.
  double ServerCpuSeconds = 0, ClientCpuSeconds = 0;
  int Refused = 0;
  int Runs = 0;
  std::string ApplyFailure;
};

void Best(double& best, double seconds) { best = std::min(best, seconds); }

// One run of every contender at one size.
void RunOnce(ds::test::TDsServerProcess& server, const std::filesystem::path& baselineDb, bool measureMemory,
             TSizeResult& r) {
  using namespace ds;
  const auto db = server.DatabasePath();
  auto t = Clock::now();
  const int64_t scanned = bench::ScanBench(db);
  Best(r.ScanSeconds, Seconds(t));

  TSQLConnection connection;
  TDSProviderConnection provider;
  bench::ConnectToServer(connection, provider, server);
  {
    TClientDataSet data;
    data.SetName("CDSBench");
    data.SetProviderName("DSPBench");
    TTimedAppServer timed(provider);
    data.SetRemoteServer(&timed);

    malloc_trim(0);
    const long residentBefore = ResidentBytes();
    const double heapBefore = HeapBytes();
    const double serverCpu = ProcessCpuSeconds(server.Pid()), clientCpu = SelfCpuSeconds();
    t = Clock::now();
    data.Open();
    const double openSeconds = Seconds(t);
    if (openSeconds < r.OpenSeconds) {
      r.ServerCpuSeconds = ProcessCpuSeconds(server.Pid()) - serverCpu;
      r.ClientCpuSeconds = SelfCpuSeconds() - clientCpu;
    }
    Best(r.OpenSeconds, openSeconds);
    if (measureMemory) {
      const double count = std::max(1, data.RecordCount());
      r.HeapPerRow = (HeapBytes() - heapBefore) / count;
      r.ResidentPerRow = static_cast<double>(ResidentBytes() - residentBefore) / count;
      r.RawPerRow = static_cast<double>(bench::RawBenchBytes(db)) / std::max<int64_t>(1, scanned);
    }

    const auto oldRows = bench::FirstBenchRows(baselineDb, r.Updates);
    data.First();
    for (int i = 0; i < r.Updates; ++i) {
      data.Edit();
      data.FieldByName("AMOUNT")->SetAsFloat(data.FieldByName("AMOUNT")->AsFloat() + 1);
      data.Post();
      data.Next();
    }
    t = Clock::now();
    try {
      r.Refused = data.ApplyUpdates(-1);
      Best(r.ApplySeconds, Seconds(t));
      Best(r.ProviderApplySeconds, timed.ApplySeconds);
    } catch (const std::exception& e) {
      r.ApplyFailure = e.what();
      data.CancelUpdates();
    }
    t = Clock::now();
    if (r.ApplyFailure.empty()) {
      bench::UpdateBench(baselineDb, oldRows);
      Best(r.BaselineApplySeconds, Seconds(t));
    }
  }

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
  Best(r.TransferSeconds, Seconds(t));
  if (transferred == 42) std::printf("\n");
}

int RunsFor(int rows, int repeat) {
  constexpr int kMostRuns = 30;
  const double smaller = 1e6 / std::max(1, rows);
  const int runs = repeat * static_cast<int>(std::ceil(std::sqrt(std::max(1.0, smaller))));
  return std::max(repeat, std::min(kMostRuns, runs));
}

TSizeResult RunSize(int rows, int updates, int repeat) {
  TSizeResult r;
  r.Rows = rows;
  r.Updates = std::min(updates, rows);
  ds::test::TDsServerProcess server;
  const auto db = server.DatabasePath();
  {
    ds::server::TSqliteStore store(db);
    GenerateBigTable(store, rows);
  }
  const auto baselineDb = server.Folder() / "baseline.db";
  ds::bench::CopyDatabase(db, baselineDb);
  r.Runs = RunsFor(rows, repeat);
  for (int i = 0; i < r.Runs; ++i) RunOnce(server, baselineDb, i == 0, r);
  return r;
}

void Result(const std::string& name, double value, const char* op, double target, const char* note = "") {
  std::printf("RESULT %s %.3f %s %.2f %s\n", name.c_str(), value, op, target, note);
}

void Print(const TSizeResult& r) {
  const double scanRate = r.Rows / r.ScanSeconds, openRate = r.Rows / r.OpenSeconds;
  const double transferRate = r.Rows / r.TransferSeconds;
  std::printf("rows %d, updates %d, best of %d runs\n", r.Rows, r.Updates, r.Runs);
  std::printf("open:   client %.0f rows/s (%.2f us/row), SQLite scan %.0f rows/s, ratio %.2f (target >= 0.6)\n",
              openRate, 1e6 / openRate, scanRate, openRate / scanRate);
  std::printf("        transfer alone %.0f rows/s (ratio %.2f): the rest is the dataset's own work\n", transferRate,
              transferRate / scanRate);
  // The kernel counts CPU time in ticks of 10 ms: a short open shows as no time at all.
  if (r.OpenSeconds >= 0.2)
    std::printf("        CPU per row during the open: server %.2f us, client %.2f us (wall %.2f us)\n",
                1e6 * r.ServerCpuSeconds / r.Rows, 1e6 * r.ClientCpuSeconds / r.Rows, 1e6 * r.OpenSeconds / r.Rows);
  const std::string size = "@" + std::to_string(r.Rows);
  Result("open_vs_sqlite_scan" + size, openRate / scanRate, ">=", 0.6);
  // A large apply is to keep close to the store's own pace; a small one pays the call as well.
  const double applyTarget = r.Updates >= 10000 ? 0.9 : 0.5;
  if (r.ApplyFailure.empty()) {
    std::printf("apply:  client %.3f s (%.2f us/change), SQLite %.3f s, ratio %.2f (target >= %.1f), refused %d\n",
                r.ApplySeconds, 1e6 * r.ApplySeconds / std::max(1, r.Updates), r.BaselineApplySeconds,
                r.BaselineApplySeconds / r.ApplySeconds, applyTarget, r.Refused);
    std::printf("        of which the provider call %.3f s (delta text, wire, server)\n", r.ProviderApplySeconds);
    Result("apply_vs_sqlite_updates@" + std::to_string(r.Updates), r.BaselineApplySeconds / r.ApplySeconds, ">=",
           applyTarget);
  } else {
    std::printf("apply:  FAILED with %d changes: %s\n", r.Updates, r.ApplyFailure.c_str());
    const bool tooLong = r.ApplyFailure.find("for one message") != std::string::npos;
    Result("apply_vs_sqlite_updates@" + std::to_string(r.Updates), 0, ">=", applyTarget,
           tooLong ? "the delta exceeds the server's message limit" : "the apply failed");
  }
  std::printf("memory: %.1f bytes/row held (%.1f resident), raw values %.1f bytes/row, ratio %.2f (target <= 2)\n",
              r.HeapPerRow, r.ResidentPerRow, r.RawPerRow, r.HeapPerRow / r.RawPerRow);
  Result("client_memory_per_row" + size, r.HeapPerRow / r.RawPerRow, "<=", 2.0);
}

}  // namespace

int main(int argc, char** argv) {
  const int repeat = std::max(1, ArgValue(argc, argv, "--repeat", 3));
  std::vector<std::pair<int, int>> sizes = {{10000, 1000}, {100000, 10000}, {1000000, 100000}};
  const int rows = ArgValue(argc, argv, "--rows", 0);
  if (rows > 0) sizes = {{rows, ArgValue(argc, argv, "--updates", 10000)}};
  try {
    ds::bench::PrintLoad("before");
    for (const auto& [n, updates] : sizes) {
      Print(RunSize(n, updates, repeat));
      std::fflush(stdout);
    }
    ds::bench::PrintLoad("after");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_datasets: %s\n", e.what());
    return 1;
  }
}

// The server's own part of opening a provider table, in one process: the first chunk (which
// the call's answer waits for), every chunk as a reader with its read-ahead hands them out,
// and one chunk after another on one thread (the read and encoding cost per row), next to a
// direct SQLite scan of the same table. A row is changed before each round, as the client's
// apply does between opens, so the store's connections read the changed file anew.
//   bench_server_open [--rows N] [--repeat N]   (no size: 10k, 100k and 1M rows)
// Lines starting with "RESULT" are read by bench/run-all.sh (for information: the target is
// the end-to-end ratio of bench_datasets).
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../BenchArgs.h"
#include "../datasets/SqliteBaseline.h"
#include "FirstChunkRead.h"
#include "server/core/WorkerPool.h"
#include "server/providers/ProviderRowSource.h"
#include "server/store/BenchTable.h"
#include "server/store/SqliteStore.h"

namespace {

using Clock = std::chrono::steady_clock;
using ds::bench::Seconds;

using ds::bench::ArgValue;

// One committed change, so every read-only connection's cached pages are stale.
void TouchRow(const std::filesystem::path& file, int round) {
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open the store");
  const std::string sql = "UPDATE BENCH SET QTY = " + std::to_string(round % 1000) + " WHERE ID = 1";
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error("cannot change a row");
}

struct TTimes {
  double First = 1e300, All = 1e300, OneThread = 1e300, Scan = 1e300;
};

void Round(const std::shared_ptr<ds::server::TStore>& store, const std::filesystem::path& file,
           ds::server::TWorkerPool& workers, TTimes& times) {
  using namespace ds::server;
  const TTableDef& table = BenchTable();
  auto t = Clock::now();
  ds::bench::ScanBench(file);
  times.Scan = std::min(times.Scan, Seconds(t));

  t = Clock::now();
  bool eof = false;
  auto ahead = ds::bench::ReadFirstChunk(store, table, TRowQuery{},
                                         [&workers](std::function<void()> task) { workers.Post(std::move(task)); }, eof);
  times.First = std::min(times.First, Seconds(t));
  ahead->Schedule();
  while (!eof) ds::bench::ReadChunk(ahead->Take(), eof);
  times.All = std::min(times.All, Seconds(t));
  ahead->Stop();

  t = Clock::now();
  TProviderRowSource single(store, table, TRowQuery{}, 1000, 1, 1);
  std::string text;
  for (bool done = false; !done;) {
    text.clear();
    single.AppendEncoded(text, 1000, 256 << 10, done);
  }
  times.OneThread = std::min(times.OneThread, Seconds(t));
}

// Times every contender at one size; false (with the reason printed) when it failed.
bool RunSize(const std::filesystem::path& folder, int rows, int repeat) {
  const auto file = folder / ("store-" + std::to_string(rows) + ".db");
  TTimes times;
  try {
    auto store = std::make_shared<ds::server::TSqliteStore>(file);
    GenerateBigTable(*store, rows);
    ds::server::TWorkerPool workers(8);
    for (int round = 0; round < repeat; ++round) {
      TouchRow(file, round);
      Round(store, file, workers, times);
    }
    workers.Join();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_server_open: %s\n", e.what());
    return false;
  }
  const double per = 1e6 / rows;
  std::printf("server open of %d rows, best of %d: first chunk %.0f us, all chunks %.2f us/row, one thread "
              "%.2f us/row; SQLite scan %.2f us/row\n",
              rows, repeat, times.First * 1e6, times.All * per, times.OneThread * per, times.Scan * per);
  std::printf("ratio to the scan: all chunks %.2f, one thread %.2f\n", times.Scan / times.All,
              times.Scan / times.OneThread);
  std::printf("RESULT server_open_vs_sqlite_scan@%d %.3f info 0\n", rows, times.Scan / times.All);
  std::printf("RESULT server_first_chunk_us@%d %.1f info 0\n", rows, times.First * 1e6);
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  ds::server::StopSqliteMemoryCount();  // as dsserver does
  // With no size given: the growth series, fewer rounds for the larger sizes.
  std::vector<std::pair<int, int>> sizes = {{10000, 20}, {100000, 8}, {1000000, 3}};
  const int rows = ArgValue(argc, argv, "--rows", 0);
  if (rows > 0) sizes = {{rows, 20}};
  const int repeat = ArgValue(argc, argv, "--repeat", 0);
  const auto folder = std::filesystem::temp_directory_path() / ("bench-server-open-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  bool ok = true;
  for (const auto& [n, rounds] : sizes) ok = RunSize(folder, n, repeat > 0 ? repeat : rounds) && ok;
  std::filesystem::remove_all(folder);
  return ok ? 0 : 1;
}

// The server's own part of applying a delta, in one process: reading the delta text into
// changes and applying them to SQLite, next to the same updates as bare prepared
// statements on a copy of the same database. Prints microseconds per change (best of
// --repeat runs) so that the worker's cost can be followed without the wire and the client.
// Then the audit trail's share: applies of 1,000 changes with and without their audit entry
// (written in the same transaction), taken in turns on the same store.
//   bench_server_apply [--rows N] [--updates N] [--repeat N]
// Lines starting with "RESULT" are read by bench/run-all.sh (for information: the target is
// the end-to-end ratio of bench_datasets).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "../BenchArgs.h"
#include "../datasets/SqliteBaseline.h"
#include "platform/wire/RowEncoder.h"
#include "server/providers/AnsiOriginals.h"
#include "server/providers/DeltaReadThread.h"
#include "server/providers/DeltaReader.h"
#include "server/providers/WireCells.h"
#include "server/store/BenchTable.h"
#include "server/store/SqliteStore.h"

namespace {

using Clock = std::chrono::steady_clock;
using ds::bench::Seconds;

using ds::bench::ArgValue;

// The delta a client sends for "AMOUNT + 1" on each row, as its delta writer words it.
std::string DeltaText(const std::vector<ds::bench::TBenchRow>& rows, double add) {
  std::string text = "{\"Changes\":[";
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    if (i) text += ',';
    text += "{\"UpdateKind\":\"ukModify\",\"Old\":{\"ID\":" + std::to_string(r.Id) + ",\"NAME\":";
    ds::wire::AppendJSONString(r.Name, text);
    text += ",\"AMOUNT\":";
    ds::wire::AppendJSONDouble(r.Amount, text);
    text += ",\"QTY\":" + std::to_string(r.Qty) + ",\"CREATED\":\"" + ds::server::DateTimeToIsoText(r.Created) +
            "\",\"ACTIVE\":" + (r.Active ? "true" : "false") + "},\"New\":{\"AMOUNT\":";
    ds::wire::AppendJSONDouble(r.Amount + add, text);
    text += "}}";
  }
  return text + "]}";
}

// Best seconds of an apply of the first `changes` rows with and without its audit entry,
// the two taken in turns so that the machine's moods fall on both alike.
std::pair<double, double> AuditCost(ds::server::ICatalogueStore& store, const std::filesystem::path& file, int changes,
                                    int rounds) {
  const ds::server::TTableDef& table = ds::server::BenchTable();
  const ds::server::TAuditEntry base{ds::server::AuditNowMs(), "bench", "127.0.0.1", "bench:0", "apply", "ok", {},
                                     "0123456789abcdef0123456789abcdef"};
  const ds::server::TApplyAudit audit = [&](const ds::server::TApplyResult& result, size_t count,
                                            const std::string& keys) {
    ds::server::TAuditEntry entry = base;
    entry.Detail = "provider=DSPBench changes=" + std::to_string(count) + " accepted=" +
                   std::to_string(count - static_cast<size_t>(result.ErrorCount)) + " refused=" +
                   std::to_string(result.ErrorCount) + " keys=[" + keys + "]";
    return entry;
  };
  double plain = 1e300, audited = 1e300;
  for (int round = 0; round < rounds; ++round) {
    for (const bool withAudit : {false, true}) {
      const auto old = ds::bench::FirstBenchRows(file, changes);
      const ds::server::TChangeList list = ds::server::ReadDelta(DeltaText(old, 1), table);
      const auto t = Clock::now();
      const auto result = withAudit ? store.ApplyChangeList(table, list, -1, {}, nullptr, audit)
                                    : store.ApplyChangeList(table, list, -1);
      const double took = Seconds(t);
      if (result.ErrorCount != 0) std::exit(1);
      (withAudit ? audited : plain) = std::min(withAudit ? audited : plain, took);
    }
  }
  return {plain, audited};
}

}  // namespace

int main(int argc, char** argv) {
  ds::server::StopSqliteMemoryCount();  // as dsserver does
  const int rows = ArgValue(argc, argv, "--rows", 100000);
  const int updates = std::min(rows, ArgValue(argc, argv, "--updates", 100000));
  const int repeat = ArgValue(argc, argv, "--repeat", 5);
  const auto folder = std::filesystem::temp_directory_path() / ("bench-server-apply-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const auto file = folder / "store.db", baselineFile = folder / "baseline.db";
  double read = 1e300, apply = 1e300, overlapped = 1e300, baseline = 1e300;
  constexpr int kAuditChanges = 1000;
  std::pair<double, double> auditCost;
  {
    ds::server::TSqliteStore sqlite(file);
    ds::server::TStore& store = sqlite;
    GenerateBigTable(store, rows);
    ds::bench::CopyDatabase(file, baselineFile);
    const ds::server::TTableDef& table = ds::server::BenchTable();
    for (int round = 0; round < repeat; ++round) {
      // Each round changes the rows the last one left: originals are read anew.
      const auto old = ds::bench::FirstBenchRows(file, updates);
      const std::string text = DeltaText(old, 1);
      auto t = Clock::now();
      ds::server::TChangeList changes = ds::server::ReadDelta(text, table);
      ds::server::ResolveAnsiOriginals(store, table, changes);
      read = std::min(read, Seconds(t));
      t = Clock::now();
      const auto result = store.ApplyChangeList(table, changes, -1);
      apply = std::min(apply, Seconds(t));
      if (result.ErrorCount != 0) {
        std::fprintf(stderr, "%d changes refused: %s\n", result.ErrorCount, result.Refused[0].Message.c_str());
        return 1;
      }
      {
        const auto again = ds::bench::FirstBenchRows(file, updates);
        const std::string next = DeltaText(again, 1);
        t = Clock::now();
        ds::server::TDeltaReadThread reader(next, table);
        ds::server::TChangeList whole;
        const auto streamed = store.ApplyChangeBatches(table, reader.Batches(), -1, {},
                                                       ds::server::TAnsiOriginalsTest(table), whole);
        overlapped = std::min(overlapped, Seconds(t));
        if (!streamed || streamed->ErrorCount != 0) {
          std::fprintf(stderr, "%d changes refused while read\n", streamed ? streamed->ErrorCount : -1);
          return 1;
        }
      }
      const auto baseOld = ds::bench::FirstBenchRows(baselineFile, updates);
      t = Clock::now();
      ds::bench::UpdateBench(baselineFile, baseOld);
      baseline = std::min(baseline, Seconds(t));
    }
    auditCost = AuditCost(store, file, std::min(rows, kAuditChanges), std::max(10, repeat * 6));
  }
  std::filesystem::remove_all(folder);
  const double per = 1e6 / updates;
  std::printf("server apply of %d changes: read %.2f us/change, apply %.2f us/change, total %.2f us/change\n",
              updates, read * per, apply * per, (read + apply) * per);
  std::printf("applied while read: %.2f us/change\n", overlapped * per);
  std::printf("bare prepared updates: %.2f us/change; ratio %.2f read first, %.2f while read\n", baseline * per,
              baseline / (read + apply), baseline / overlapped);
  std::printf("RESULT server_apply_us_per_change@%d %.3f info 0\n", updates, overlapped * per);
  std::printf("RESULT server_apply_vs_sqlite_updates@%d %.3f info 0\n", updates, baseline / overlapped);
  std::printf("apply of %d changes: %.1f us plain, %.1f us with its audit entry\n", std::min(rows, kAuditChanges),
              auditCost.first * 1e6, auditCost.second * 1e6);
  std::printf("RESULT apply_with_audit_vs_without@%d %.3f <= 1.10\n", std::min(rows, kAuditChanges),
              auditCost.second / auditCost.first);
  return 0;
}

// Online backup of a store of about 100 MB: a bare SQLite backup with the server's step
// size against the same backup through TDSServerBatch.StartBackup, with a callback after
// every step answered by a client over the wire, and through the server's code path
// in-process. Usage: bench_backup [megabytes]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../BenchArgs.h"
#include "DsServerProcess.h"
#include "WireSession.h"
#include "server/classes/ServerBatch.h"
#include "server/store/BenchTable.h"
#include "server/store/SqliteStore.h"

using namespace ds;
using Clock = std::chrono::steady_clock;

namespace {

using ds::bench::Seconds;

// Takes its own copy, so the sort leaves the caller's list in run order. The list must not be
// empty; five values give index 2, the true middle, while an even count would give the upper of
// the two middle ones.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Lets SQLITE_DONE through as well as SQLITE_OK, since a finished backup ends on it. Without a
// connection the text comes from the code alone.
void Check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE) {
    std::fprintf(stderr, "%s: %s\n", what, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    std::exit(1);
  }
}

// The baseline: sqlite3_backup_step with the same step size, nothing between steps.
double BareBackup(const std::filesystem::path& source, const std::filesystem::path& target, int* steps) {
  // Drops the copy of the round before, so that each run fills a new file; a missing file is no
  // error here.
  std::filesystem::remove(target);
  sqlite3* from = nullptr;
  sqlite3* to = nullptr;
  Check(sqlite3_open_v2(source.c_str(), &from, SQLITE_OPEN_READONLY, nullptr), from, "open source");
  Check(sqlite3_open_v2(target.c_str(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), to, "open target");
  const auto start = Clock::now();
  sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
  // A failed init returns null and leaves its error on the target connection, hence the message is
  // taken from there.
  if (!backup) Check(SQLITE_ERROR, to, "backup init");
  int rc = SQLITE_OK;
  *steps = 0;
  // SQLITE_OK means pages remain. A busy or locked database is tried again at once, without a
  // pause; SQLITE_DONE or a real error ends the loop.
  while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
    rc = sqlite3_backup_step(backup, server::kBackupPagesPerStep);
    // Counts retries and the last, partly filled step too: 250 pages at 100 a step make 3.
    ++*steps;
  }
  Check(rc, to, "backup step");
  Check(sqlite3_backup_finish(backup), to, "backup finish");
  // Closing the target belongs to the measured time, closing the source does not. The handle is
  // not passed on, because it is gone after a successful close.
  Check(sqlite3_close(to), nullptr, "close target");
  const double seconds = Seconds(start);
  sqlite3_close(from);
  return seconds;
}

// A client on the wire: logs in, starts the backup, answers every callback with true.
double WireBackup(uint16_t port, const test::TDsServerProcess& server, const std::string& name, int* callbacks) {
  auto transport = test::ConnectAndLogin(port, server.User(), server.Password());
  transport->SetReceiveTimeout(std::chrono::seconds(60));
  transport->Send(wire::TPrepareMsg{"TDSServerBatch.StartBackup"});
  wire::TMessage prepared = transport->Receive();
  const int64_t command = std::get<wire::TPreparedMsg>(prepared).Command;
  // Login and prepare are already done, so the clock covers only the execution and its callbacks.
  const auto start = Clock::now();
  wire::TExecuteMsg execute{command, {}};
  execute.Args.push_back({0, wire::TWireValue::Callback(1)});
  execute.Args.push_back({1, wire::TWireValue::WideString(name)});
  transport->Send(execute);
  *callbacks = 0;
  for (;;) {
    wire::TMessage reply = transport->Receive();
    if (std::holds_alternative<wire::TResultMsg>(reply)) break;
    if (auto* error = std::get_if<wire::TErrorMsg>(&reply)) wire::RaiseServerError(*error);
    // Serves as a check: a message that is neither result, error nor callback throws
    // std::bad_variant_access.
    std::get<wire::TCallbackMsg>(reply);
    ++*callbacks;
    transport->Send(wire::TCallbackResultMsg{std::make_unique<TJSONTrue>()});
  }
  return Seconds(start);
}

// The server's code path without the network: the callback answers at once.
class TInProcessCallback : public server::TServerCallback {
 public:
  // Gives the same answer as the wire client, so the two timings differ by the transport and not
  // by the reply.
  TJSONValuePtr Invoke(const TJSONValue&, wire::TCallbackKind) override {
    ++Calls;
    return std::make_unique<TJSONTrue>();
  }
  int Calls = 0;
};

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number reads as 0 and is raised to 1 MB.
  const int megabytes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  const int runs = 5;
  test::TDsServerProcess server;
  const std::filesystem::path db = server.DatabasePath();
  {
    // About 62 bytes of table and index per generated row.
    server::TSqliteStore store(db);
    const auto start = Clock::now();
    // Widened before multiplying, as 2048 MB would already overflow an int. The default 100 MB
    // gives 104857600 / 62 = 1691251 rows.
    GenerateBigTable(store, static_cast<int64_t>(megabytes) * 1024 * 1024 / 62);
    std::printf("generated %lld rows in %.2f s\n", static_cast<long long>(store.CountRows(server::BenchTable())),
                Seconds(start));
  }
  sqlite3* raw = nullptr;
  sqlite3_open(db.c_str(), &raw);
  // Moves the write-ahead log into the main file, so that the size printed next counts the
  // generated rows.
  sqlite3_exec(raw, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
  sqlite3_close(raw);
  std::printf("database %.1f MB, %d pages per step\n", std::filesystem::file_size(db) / 1048576.0,
              server::kBackupPagesPerStep);

  const std::filesystem::path bareTarget = server.Folder() / "bare-copy.db";
  std::vector<double> bare, wire, inProcess;
  int steps = 0, callbacks = 0;
  server::TSqliteStore local(db);
  // The deleter does nothing because local lives on the stack; it is declared before batch and so
  // outlives it.
  const std::shared_ptr<server::TStore> unowned(&local, [](server::TStore*) {});
  server::TDSServerBatch batch(unowned, unowned, server.Folder() / "in-process");
  // The three ways take turns within each round, so a slow spell of the machine does not fall on
  // one of them alone.
  for (int i = 0; i < runs; ++i) {
    bare.push_back(BareBackup(db, bareTarget, &steps));
    wire.push_back(WireBackup(server.Port(), server, "bench.bak", &callbacks));
    TInProcessCallback callback;
    const auto start = Clock::now();
    batch.StartBackup(callback, "bench.bak");
    inProcess.push_back(Seconds(start));
  }
  const double base = Median(bare);
  std::printf("bare online backup            %8.3f s  (%d steps)\n", base, steps);
  std::printf("StartBackup, client callbacks %8.3f s  (%d callbacks)  ratio %.2f\n", Median(wire), callbacks,
              Median(wire) / base);
  std::printf("StartBackup, in-process       %8.3f s  ratio %.2f\n", Median(inProcess), Median(inProcess) / base);
  std::printf("target: StartBackup with client callbacks at most 1.50x the bare backup: %s\n",
              Median(wire) / base <= 1.5 ? "met" : "NOT met");
  // Printed whether or not the target is met, and the exit code stays 0 either way.
  std::printf("RESULT backup_callbacks_vs_bare %.3f <= 1.50\n", Median(wire) / base);
  return 0;
}

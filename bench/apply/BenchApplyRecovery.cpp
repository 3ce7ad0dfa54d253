// What keeping each apply's outcome costs, and what asking for it after a broken link costs:
// a one-change apply with an apply id next to the same apply without one (no outcome kept),
// and the outcome request a client sends after a broken link next to a bare server call (one
// round trip). Against the real dsserver on its embedded store.
//   bench_apply_recovery [--runs N] [--repeat R]
#include <cstdio>
#include <functional>

#include "../BenchArgs.h"
#include "../BenchConnection.h"
#include "platform/db/ApplyId.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/DSProviderConnection.h"
#include "platform/db/Field.h"
#include "platform/dbx/SQLConnection.h"
#include "proxy/DSClientProxy.h"
#include "support/DsServerProcess.h"

namespace {

using namespace ds;

// Best (least disturbed) of repeat runs of runs calls of work, in microseconds per call.
double Best(int repeat, int runs, const std::function<void(int)>& work) {
  double best = 1e300;
  for (int r = 0; r < repeat; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) work(i);
    best = std::min(best, bench::Seconds(start) * 1e6 / runs);
  }
  return best;
}

TDelta Rename(const std::vector<TColumnMeta>& fields, std::vector<TVariant> row, const std::string& to) {
  TDeltaChange change;
  change.UpdateKind = TUpdateKind::ukModify;
  change.Old = std::move(row);
  change.New = {TVariant(), TVariant(to), TVariant(), TVariant()};
  return {fields, {change}};
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = bench::ArgValue(argc, argv, "--runs", 300);
  const int repeat = bench::ArgValue(argc, argv, "--repeat", 3);
  test::TDsServerProcess server;
  TSQLConnection connection;
  TDSProviderConnection provider;
  bench::ConnectToServer(connection, provider, server);
  TClientDataSet jobs;
  jobs.SetName("CDSJobs");
  jobs.SetProviderName("DSPJob");
  jobs.SetRemoteServer(&provider);
  jobs.Open();
  std::vector<TColumnMeta> fields;
  for (const TField* f : jobs.Fields())
    fields.push_back({f->FieldName(), f->DataType(), f->Size(), f->Required(), f->ProviderFlags()});
  for (jobs.First(); jobs.FieldByName("JOBID")->AsInteger() != 5; jobs.Next()) {
  }
  std::vector<TVariant> row;
  for (int i = 0; i < jobs.FieldCount(); ++i) row.push_back(jobs.Fields()[i]->Value());
  const std::string original = jobs.FieldByName("JOBNAME")->AsString();
  // Each apply renames job 5 from its current name, so every one changes the row.
  auto applyOnce = [&](int i, bool withId) {
    const std::string next = original + (i % 2 ? " (odd)" : " (even)");
    const TDelta delta = Rename(fields, row, next);
    const TApplyResult result = withId ? provider.ApplyDeltaWithId("DSPJob", TDeltaView(delta), -1, NewApplyId())
                                       : provider.ApplyDelta("DSPJob", TDeltaView(delta), -1);
    if (result.ErrorCount != 0) throw EDatabaseError("the rename was refused");
    row[1] = TVariant(next);
  };
  // A delta of a thousand inserts into BENCH, under new keys each time.
  const std::vector<TColumnMeta> benchFields{{"ID", ftInteger, 0, true, pfInUpdate | pfInWhere | pfInKey},
                                             {"NAME", ftString, 40, false, kDefaultProviderFlags}};
  int nextKey = 1;
  auto insertThousand = [&](bool withId) {
    TDelta delta{benchFields, {}};
    for (int i = 0; i < 1000; ++i)
      delta.Changes.push_back({TUpdateKind::ukInsert, {}, {TVariant(nextKey++), TVariant("bench row")}});
    const TApplyResult result = withId ? provider.ApplyDeltaWithId("DSPBench", TDeltaView(delta), -1, NewApplyId())
                                       : provider.ApplyDelta("DSPBench", TDeltaView(delta), -1);
    if (result.ErrorCount != 0) throw EDatabaseError("an insert was refused");
  };
  TDSServerMethodsClient methods(connection.DBXConnection());
  const double call = Best(repeat, runs, [&](int) { methods.GetServerDateTime(); });
  const double plain = Best(repeat, runs, [&](int i) { applyOnce(i, false); });
  const double kept = Best(repeat, runs, [&](int i) { applyOnce(i, true); });
  const int bigRuns = std::max(1, runs / 30);
  const double bigPlain = Best(repeat, bigRuns, [&](int) { insertThousand(false); });
  const double bigKept = Best(repeat, bigRuns, [&](int) { insertThousand(true); });
  // A broken link's question: the dataset asks once for an id the server never saw.
  jobs.Edit();
  jobs.FieldByName("JOBCMD")->SetAsString("asked about");
  jobs.Post();
  const double settle = Best(repeat, runs, [&](int) {
    jobs.RestorePendingApplyId(NewApplyId());
    jobs.SettlePendingApply();
  });
  std::printf("server call %.1f us; apply without an id %.1f us, with one %.1f us; outcome request %.1f us\n", call,
              plain, kept, settle);
  std::printf("1000 inserts without an id %.0f us, with one %.0f us\n", bigPlain, bigKept);
  // One row more in the apply's transaction: dear next to a one-change apply, noise next to a real one.
  std::printf("RESULT apply_one_change_with_kept_outcome_vs_without %.3f info 0\n", kept / plain);
  std::printf("RESULT apply_1000_changes_with_kept_outcome_vs_without %.3f <= 1.15\n", bigKept / bigPlain);
  std::printf("RESULT outcome_request_vs_server_call %.3f info 0\n", settle / call);
  return 0;
}

// Ordering a client dataset's view by one column, as a click on a grid's column title does,
// against the bare sort of the same keys already in a plain vector (the least any ordering
// of those rows can cost). Prints the best of a few runs of each and their ratio.
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "BenchArgs.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/Fields.h"
#include "platform/db/MemoryDataPacket.h"

namespace {

using namespace ds;

std::unique_ptr<TClientDataSet> MakeRows(int rows) {
  std::mt19937 random(7);
  std::vector<std::vector<TVariant>> values;
  values.reserve(static_cast<size_t>(rows));
  for (int id = 1; id <= rows; ++id) {
    const uint32_t r = random();
    values.push_back({static_cast<int32_t>(r % 1000000), "Name " + std::to_string(r % 100000), (r % 10007) / 7.0});
  }
  auto data = std::make_unique<TClientDataSet>();
  data->FieldDefs().Add("QTY", ftInteger, 0, false);
  data->FieldDefs().Add("NAME", ftString, 40, false);
  data->FieldDefs().Add("AMOUNT", ftFloat, 0, false);
  data->CreateDataSet();
  TMemoryDataPacket packet({{"QTY", ftInteger, 0, false}, {"NAME", ftString, 40, false}, {"AMOUNT", ftFloat, 0, false}},
                           std::move(values));
  data->AppendPacket(packet);
  return data;
}

template <typename TRun>
double Best(int runs, TRun run) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(best, bench::Seconds(start));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = bench::ArgValue(argc, argv, "--rows", 1000000);
  const int runs = bench::ArgValue(argc, argv, "--runs", 5);
  auto data = MakeRows(rows);
  std::printf("sorting %d rows, best of %d runs\n", rows, runs);
  std::printf("%-8s %12s %12s %8s\n", "column", "view (ms)", "bare (ms)", "ratio");
  const char* names[] = {"QTY", "NAME", "AMOUNT"};
  for (int field = 0; field < 3; ++field) {
    // The baseline: the same keys, copied out once, sorted with their row numbers.
    double bare = 0;
    if (field == 1) {
      std::vector<std::pair<std::string, uint32_t>> keys;
      for (int r = 0; r < rows; ++r) keys.emplace_back(data->RecordValue(r + 1, field).AsString(), r);
      bare = Best(runs, [&] {
        auto k = keys;
        std::stable_sort(k.begin(), k.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      });
    } else {
      std::vector<std::pair<double, uint32_t>> keys;
      for (int r = 0; r < rows; ++r) keys.emplace_back(data->RecordValue(r + 1, field).AsFloat(), r);
      bare = Best(runs, [&] {
        auto k = keys;
        std::stable_sort(k.begin(), k.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      });
    }
    bool descending = false;
    const double view = Best(runs, [&] {
      data->SetViewOrder(field, descending);
      descending = !descending;
    });
    data->SetViewOrder(-1);
    std::printf("%-8s %12.1f %12.1f %8.2f\n", names[field], view * 1000, bare * 1000, view / bare);
  }
  return 0;
}

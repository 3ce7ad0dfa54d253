// What keeping the change log on disk costs a Post: 10k edits in a row, each Edit, one field
// set and Post on the next row, with the journal against the same edits without it (the
// baseline, measured in the same run). Also the bytes a Post adds, and the size of the
// journal of a 1M-row dataset with one change (one row, not the table).
//   bench_journal [--edits N] [--rows-large N] [--repeat N]
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "BenchArgs.h"
#include "TempFolder.h"
#include "container/PendingChanges.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/MemoryDataPacket.h"

namespace ds::bench {
namespace {

// A jobs-shaped dataset of rows unchanged rows, as fetched (the journal does not care where
// rows came from).
std::unique_ptr<TClientDataSet> Jobs(int rows) {
  auto jobs = std::make_unique<TClientDataSet>();
  jobs->SetName("CDSJobs");
  jobs->SetProviderName("DSPJob");
  const std::vector<TColumnMeta> columns = {{"JOBID", ftInteger, 0, true, pfInUpdate | pfInWhere | pfInKey},
                                            {"JOBNAME", ftString, 150, true, kDefaultProviderFlags},
                                            {"DESCRIPTION", ftString, 300, true, kDefaultProviderFlags},
                                            {"JOBCMD", ftString, 600, false, kDefaultProviderFlags}};
  for (const TColumnMeta& c : columns) jobs->FieldDefs().Add({c.Name, c.DataType, c.Size, c.Required, c.ProviderFlags});
  jobs->CreateDataSet();
  std::vector<std::vector<TVariant>> data;
  data.reserve(static_cast<size_t>(rows));
  for (int i = 1; i <= rows; ++i) {
    data.push_back({i, "Job " + std::to_string(i), "A description of job " + std::to_string(i) + " as a user would type it",
                    "run-job.sh --id " + std::to_string(i)});
  }
  TMemoryDataPacket packet(columns, std::move(data));
  jobs->AppendPacket(packet);
  return jobs;
}

// Seconds for edits Posts on successive rows.
double EditRows(TClientDataSet& jobs, int edits) {
  jobs.First();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < edits; ++i) {
    jobs.Edit();
    jobs.Fields()[1]->SetAsString("Renamed " + std::to_string(i));
    jobs.Post();
    jobs.Next();
  }
  return Seconds(start);
}

}  // namespace
}  // namespace ds::bench

int main(int argc, char** argv) {
  using namespace ds;
  using namespace ds::bench;
  const int edits = ArgValue(argc, argv, "--edits", 10000);
  const int large = ArgValue(argc, argv, "--rows-large", 1000000);
  const int repeat = std::max(1, ArgValue(argc, argv, "--repeat", 7));
  ds::test::TTempFolder temp("ds-bench-journal");
  double plainBest = 1e9, journalBest = 1e9;
  uintmax_t bytes = 0;
  for (int r = 0; r < repeat; ++r) {
    // Alternated, so a slow moment of the machine does not fall on one side only.
    {
      auto jobs = Jobs(edits);
      plainBest = std::min(plainBest, EditRows(*jobs, edits));
    }
    {
      auto jobs = Jobs(edits);
      TPendingChanges pending;
      pending.SetFolder((temp.Path() / ("run" + std::to_string(r))).string());
      pending.Attach(*jobs, "TDMMainServerModule");
      pending.SetLogin("bench", "localhost", "211");
      journalBest = std::min(journalBest, EditRows(*jobs, edits));
      pending.DetachAll();  // closed, the file holds its records only (no tail grown ahead)
      bytes = 0;
      for (const auto& f : std::filesystem::directory_iterator(pending.Folder())) bytes += std::filesystem::file_size(f);
    }
  }
  std::printf("%d edits: %.2f ms without the journal, %.2f ms with it (%.2f us a Post more), journal %ju bytes\n", edits,
              plainBest * 1e3, journalBest * 1e3, (journalBest - plainBest) / edits * 1e6, bytes);

  auto big = Jobs(large);
  TPendingChanges pending;
  pending.SetFolder((temp.Path() / "large").string());
  pending.Attach(*big, "TDMMainServerModule");
  pending.SetLogin("bench", "localhost", "211");
  EditRows(*big, 1);
  pending.DetachAll();
  uintmax_t largeBytes = 0;
  for (const auto& f : std::filesystem::directory_iterator(pending.Folder())) largeBytes += std::filesystem::file_size(f);
  std::printf("%d rows, one change: journal of %ju bytes\n", large, largeBytes);

  std::printf("RESULT journal_posts_vs_no_journal %.3f <= 1.20\n", journalBest / plainBest);
  std::printf("RESULT journal_us_per_post_added %.3f info\n", (journalBest - plainBest) / edits * 1e6);
  std::printf("RESULT journal_bytes_per_post %.1f info\n", static_cast<double>(bytes) / edits);
  std::printf("RESULT journal_bytes_1m_rows_one_change %.0f info\n", static_cast<double>(largeBytes));
  return 0;
}

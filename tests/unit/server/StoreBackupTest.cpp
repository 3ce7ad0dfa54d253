#include <gtest/gtest.h>

#include <thread>

#include "server/store/SqliteStore.h"
#include "TempFolder.h"

using namespace ds;
using namespace ds::server;

namespace {

class StoreBackupTest : public ::testing::Test {
 protected:
  void SetUp() override { FStore->GenerateBigTable(20000); }
  std::vector<std::filesystem::path> Files() const {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(FBackups)) files.push_back(entry.path().filename());
    return files;
  }
  test::TTempFolder FFolder;
  std::filesystem::path FBackups = [this] {
    auto path = FFolder.Path() / "backups";
    std::filesystem::create_directories(path);
    return path;
  }();
  std::unique_ptr<TSqliteStore> FStore = std::make_unique<TSqliteStore>(FFolder.Path() / "ds.db");
};

}  // namespace

TEST_F(StoreBackupTest, CopiesEveryRowInStepsWhileOthersWrite) {
  std::vector<std::pair<int, int>> steps;
  FStore->Backup(FBackups / "copy.db", 16, [&](int done, int total) {
    steps.emplace_back(done, total);
    // Another session writes between steps; the backup stays consistent.
    if (steps.size() == 2) FStore->LogJobRun({1, "noop", "during backup"});
  });
  ASSERT_GT(steps.size(), 3u);
  for (size_t i = 1; i < steps.size(); ++i) EXPECT_GE(steps[i].first, steps[i - 1].first);
  EXPECT_EQ(steps.back().first, steps.back().second);

  TSqliteStore copy(FBackups / "copy.db");
  EXPECT_EQ(copy.CountRows(BenchTable()), 20000);
  EXPECT_EQ(copy.CountRows(EmployeeTable()), 30);
  EXPECT_EQ(copy.ListJobRuns().size(), 1u);
  EXPECT_EQ(copy.ListDepartments(TDepartmentOrder::ById), FStore->ListDepartments(TDepartmentOrder::ById));
}

TEST_F(StoreBackupTest, AFailedBackupLeavesNoFileAndKeepsAnOlderOne) {
  FStore->Backup(FBackups / "keep.db", 1000, nullptr);
  const auto sizeBefore = std::filesystem::file_size(FBackups / "keep.db");
  int calls = 0;
  EXPECT_THROW(FStore->Backup(FBackups / "keep.db", 8,
                              [&](int, int) {
                                if (++calls == 3) throw EDSTransportError("connection lost");
                              }),
               EDSTransportError);
  EXPECT_THROW(FStore->Backup(FBackups / "cut.db", 8, [&](int, int) { throw EAbort(""); }), EAbort);
  EXPECT_EQ(Files(), std::vector<std::filesystem::path>{"keep.db"});
  EXPECT_EQ(std::filesystem::file_size(FBackups / "keep.db"), sizeBefore);
  EXPECT_THROW(FStore->Backup(FFolder.Path() / "missing-folder" / "x.db", 8, nullptr), EDatabaseError);
}

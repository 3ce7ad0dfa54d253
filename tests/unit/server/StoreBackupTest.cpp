/*
 * Copies a live store to a file and checks both outcomes: a finished copy opens as a SQLite store
 * with the same rows, users and settings, and a failed one leaves the backup folder as it was.
 * Each test starts from a fresh database with 20000 bench rows, so that a backup takes many steps.
 * The progress callback drives the tests: it records the counts, writes to the store in the middle
 * of the backup, or throws to break it off.
 */
#include <gtest/gtest.h>

#include <thread>

#include "StoreFixture.h"
#include "server/store/BenchTable.h"

using namespace ds;
using namespace ds::server;

namespace {

class StoreBackupTest : public ds::server::test::StoreFixture {
 protected:
  void SetUp() override {
    Fresh();
    GenerateBigTable(*FStore, 20000);
  }
  std::vector<std::filesystem::path> Files() const {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(FBackups)) files.push_back(entry.path().filename());
    return files;
  }
  // A folder of its own keeps the SQLite database file, which lies directly in FFolder, out of
  // Files(). The initializer may use FFolder because base class members are constructed first.
  std::filesystem::path FBackups = [this] {
    auto path = FFolder.Path() / "backups";
    std::filesystem::create_directories(path);
    return path;
  }();
};

}  // namespace

DS_STORE_CASES(StoreBackupTest);

TEST_P(StoreBackupTest, CopiesEveryRowInStepsWhileOthersWrite) {
  std::vector<std::pair<int, int>> steps;
  FStore->PutUser({"ann", std::string("\x00\x01", 2), 4096, "stored", "server"});
  FStore->SaveUser({"rita", "salt", 4096, "stored", "server"}, TUserRole::Reader, {});
  FStore->ChangeUser("rita", std::nullopt, true, {});
  FStore->SetDepartmentOrder(TDepartmentOrder::ByName);
  // At 1000 rows a step the 20000 bench rows alone need 20 steps on PostgreSQL, well over the
  // three that must be exceeded below.
  const int perStep = GetParam() == ds::server::test::TStoreKind::Sqlite ? 16 : 1000;  // pages, or rows
  FStore->Backup(FBackups / "copy.db", perStep, [&](int done, int total) {
    steps.emplace_back(done, total);
    // Another session writes between steps; the backup stays consistent.
    if (steps.size() == 2) FStore->LogJobRun({1, "noop", "during backup"});
  });
  ASSERT_GT(steps.size(), 3u);
  for (size_t i = 1; i < steps.size(); ++i) EXPECT_GE(steps[i].first, steps[i - 1].first);
  EXPECT_EQ(steps.back().first, steps.back().second);

  // The copy is an embedded store a server can serve, whichever store it came from.
  TSqliteStore copy(FBackups / "copy.db");
  EXPECT_EQ(copy.CountRows(BenchTable()), 20000);
  EXPECT_EQ(copy.CountRows(EmployeeTable()), 30);
  // SQLite's copy takes in pages written meanwhile; PostgreSQL's is the snapshot of its start.
  EXPECT_EQ(copy.ListJobRuns().size(), GetParam() == ds::server::test::TStoreKind::Sqlite ? 1u : 0u);
  EXPECT_EQ(copy.ListDepartments(TDepartmentOrder::ById), FStore->ListDepartments(TDepartmentOrder::ById));
  EXPECT_EQ(copy.DepartmentOrder(), TDepartmentOrder::ByName);
  auto user = copy.FindUser("ann");
  ASSERT_TRUE(user);
  EXPECT_EQ(user->Salt, std::string("\x00\x01", 2));
  // Roles and locks come along: served again, a locked reader stays one.
  const auto rita = copy.UserStanding("rita");
  ASSERT_TRUE(rita);
  EXPECT_EQ(rita->Role, TUserRole::Reader);
  EXPECT_TRUE(rita->Locked);
  EXPECT_EQ(copy.UserStanding("ann")->Role, TUserRole::Admin);
  std::vector<TStoreRow> original, copied;
  // Skips 19990 of the 20000 rows and sets no limit (-1), which leaves the last 10 to compare.
  const TRowQuery tail{{}, 19990, -1, {}};
  FStore->SelectRows(BenchTable(), tail, [&](const TStoreRow& row) { return original.push_back(row), true; });
  copy.SelectRows(BenchTable(), tail, [&](const TStoreRow& row) { return copied.push_back(row), true; });
  EXPECT_EQ(copied, original);
  ASSERT_EQ(copied.size(), 10u);
}

TEST_P(StoreBackupTest, AFailedBackupLeavesNoFileAndKeepsAnOlderOne) {
  FStore->Backup(FBackups / "keep.db", 1000, nullptr);
  const auto sizeBefore = std::filesystem::file_size(FBackups / "keep.db");
  int calls = 0;
  // The small step of 8 pages or rows makes sure that the callback gets its third call, with the
  // new copy already under way; the finished keep.db must survive that.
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

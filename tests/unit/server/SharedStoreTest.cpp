// Two servers on one store: what one of them changes, the other sees, and of two
// conflicting changes made at the same moment exactly one is kept.
#include <gtest/gtest.h>

#include <barrier>
#include <thread>

#include "ChildProcess.h"
#include "PostgresProcess.h"
#include "StoreFixture.h"
#include "server/store/BenchTable.h"

using namespace ds;
using namespace ds::server;

namespace {

using TCells = std::vector<std::optional<TStoreValue>>;
// Stands for a cell that a change leaves alone. It is not the same as a NULL cell, which is an
// optional holding an empty TStoreValue.
const std::optional<TStoreValue> kAbsent;

// Returns the cells of one job in column order, or an empty list when no row has that id.
TCells Job(TStore& store, int64_t jobId) {
  TCells cells;
  store.SelectRows(JobTable(), {{{0, jobId}}, 0, 1, {}}, [&](const TStoreRow& row) {
    for (const auto& cell : row) cells.push_back(cell);
    return false;
  });
  return cells;
}

// Column 1 holds the name. For an id without a row, at() throws instead of reading past the end.
std::string JobName(TStore& store, int64_t jobId) { return std::get<std::string>(*Job(store, jobId).at(1)); }

// The old cells are read when the change is built, not when it is applied. If another server
// changes the row in between, they no longer match and the store refuses the change.
TRowChange Rename(TStore& store, int64_t jobId, const std::string& name) {
  return {TUpdateKind::Modify, Job(store, jobId), {kAbsent, TStoreValue(name), kAbsent, kAbsent}};
}

/// Runs both deltas at the same moment, each on its own store; returns both results.
std::pair<TApplyResult, TApplyResult> ApplyTogether(TStore& one, const std::vector<TRowChange>& first, TStore& two,
                                                    const std::vector<TRowChange>& second) {
  // Neither thread passes the barrier before both have reached it, so the two applies start as
  // close together as they can.
  std::barrier start(2);
  TApplyResult a, b;
  std::thread other([&] {
    start.arrive_and_wait();
    b = two.ApplyChanges(JobTable(), second, -1);
  });
  start.arrive_and_wait();
  a = one.ApplyChanges(JobTable(), first, -1);
  // The other thread writes b, so b may be read only after this join.
  other.join();
  return {a, b};
}

using SharedStoreTest = ds::server::test::StoreFixture;

}  // namespace

// Runs each test of the suite once on SQLite and once on PostgreSQL.
DS_STORE_CASES(SharedStoreTest);

// Each value is written through one store and read through the other, in both directions, so a
// store that kept its own copy of a setting would fail here.
TEST_P(SharedStoreTest, WhatOneServerSetsTheOtherSees) {
  std::unique_ptr<TStore> second = OpenAgain();
  EXPECT_EQ(second->DepartmentOrder(), TDepartmentOrder::Default);
  FStore->SetDepartmentOrder(TDepartmentOrder::ByName);
  EXPECT_EQ(second->DepartmentOrder(), TDepartmentOrder::ByName);
  second->SetDepartmentOrder(TDepartmentOrder::ById);
  EXPECT_EQ(FStore->DepartmentOrder(), TDepartmentOrder::ById);

  FStore->PutUser({"ann", "salt", 4096, "stored", "server"});
  ASSERT_TRUE(second->FindUser("ann"));
  EXPECT_EQ(second->FindUser("ann")->StoredKey, "stored");
  EXPECT_EQ(FStore->DecoySecret(), second->DecoySecret());  // unknown users look alike on every server
  second->LogJobRun({2, "count-employees", "30 employees"});
  ASSERT_EQ(FStore->ListJobRuns().size(), 1u);
  EXPECT_EQ(FStore->ListJobRuns()[0].Result, "30 employees");

  // Both give numbers to new departments at once; no number is given twice.
  TDepartmentValues row;
  row.Department = "Parallel";
  std::vector<std::string> mine, theirs;
  std::thread other([&] {
    for (int i = 0; i < 5; ++i) theirs.push_back(second->InsertDepartments({row}).at(0));
  });
  for (int i = 0; i < 5; ++i) mine.push_back(FStore->InsertDepartments({row}).at(0));
  other.join();
  // The 10 sample departments and five from each server make 20.
  EXPECT_EQ(FStore->CountRows(DepartmentTable()), 20);
}

TEST_P(SharedStoreTest, OfTwoConflictingEditsAtOnceExactlyOneIsKept) {
  std::unique_ptr<TStore> second = OpenAgain();
  for (int64_t job : {2, 5, 7}) {
    SCOPED_TRACE(job);
    // Both changes are built before either is applied, so they start from the same old row.
    // Whichever commits first makes the other one's old cells out of date.
    auto [a, b] = ApplyTogether(*FStore, {Rename(*FStore, job, "First")}, *second, {Rename(*second, job, "Second")});
    // A sum of 1 rules out both outcomes that would be wrong: 0 means that one edit silently
    // overwrote the other, 2 that both were lost.
    ASSERT_EQ(a.ErrorCount + b.ErrorCount, 1);
    const TApplyResult& loser = a.ErrorCount ? a : b;
    const std::string winner = a.ErrorCount ? "Second" : "First";
    EXPECT_EQ(JobName(*FStore, job), winner);
    ASSERT_EQ(loser.Refused.size(), 1u);
    EXPECT_EQ(loser.Refused[0].Message, kRecordChangedMessage);
    // A refused change brings back the row as it is stored now, which must hold the winner's name.
    ASSERT_TRUE(loser.Refused[0].Current);
    EXPECT_EQ(std::get<std::string>((*loser.Refused[0].Current)[1]), winner);  // what the reconcile shows
  }
}

TEST_P(SharedStoreTest, ACheckThatRaisesBeforeTheCommitUndoesTheWholeApply) {
  // ApplyChanges hands its result to this check before it commits, and an exception from the check
  // passes through to the caller.
  const TApplyCheck refuse = [](const TApplyResult&) { throw EDSTransportError("the answer cannot be sent"); };
  EXPECT_THROW(FStore->ApplyChanges(JobTable(), {Rename(*FStore, 1, "Gone"), Rename(*FStore, 2, "Gone")}, -1, refuse),
               EDSTransportError);
  // Both names are the sample ones again, so the first row was undone along with the second.
  EXPECT_EQ(JobName(*FStore, 1) + JobName(*FStore, 2), "Nightly checkHead count");
}

TEST_P(SharedStoreTest, CrossingDeltasAreNeverHalfApplied) {
  // Each delta changes two rows in the other's order: on PostgreSQL one of them meets a
  // deadlock and runs again, then finds both rows changed.
  std::unique_ptr<TStore> second = OpenAgain();
  std::vector<TRowChange> first{Rename(*FStore, 1, "A1"), Rename(*FStore, 2, "A2")};
  std::vector<TRowChange> other{Rename(*second, 2, "B2"), Rename(*second, 1, "B1")};
  auto [a, b] = ApplyTogether(*FStore, first, *second, other);
  // The winner has no errors and the loser has both of its rows refused: 0 + 2. A loser that got
  // one row through would give 1.
  EXPECT_EQ(a.ErrorCount + b.ErrorCount, 2);
  const std::string names = JobName(*FStore, 1) + JobName(*FStore, 2);
  // A mixture such as A1B2 would mean that each delta was applied by half.
  EXPECT_TRUE(names == "A1A2" || names == "B1B2") << names;
}

TEST(PostgresStoreTest, AnUnreachableDatabaseIsAClearErrorAfterTheStoreWait) {
  const std::string uri = "postgresql://nobody@127.0.0.1:" + std::to_string(ds::test::FreeLoopbackPort()) + "/none";
  try {
    TPostgresStore store(uri, 2, std::chrono::seconds(1));
    FAIL() << "connected to nothing";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(e.Message().find("Cannot connect to the PostgreSQL store"), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("no primary answered within 1 s"), std::string::npos) << e.Message();
  }
}

TEST(PostgresStoreTest, ABackupCutByTheDatabaseFailsAndLeavesNoFileThoughTheDatabaseIsBackAtOnce) {
  ds::test::TPostgresProcess database;  // of this test alone: restarted under the backup
  TPostgresStore store(database.CreateDatabase(), 2);
  GenerateBigTable(store, 2000);
  const ds::test::TTempFolder folder{"ds-server-unit"};
  int steps = 0;
  // Started over unseen, the copy would not be the snapshot its first steps reported.
  EXPECT_THROW(store.Backup(folder.Path() / "cut.db", 100,
                            [&](int, int) {
                              if (++steps > 1) return;
                              database.Stop();
                              database.Start();
                            }),
               EDatabaseError);
  EXPECT_EQ(steps, 1);
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
  // The connections are made again: the next backup copies everything.
  store.Backup(folder.Path() / "whole.db", 1000, nullptr);
  EXPECT_TRUE(std::filesystem::exists(folder.Path() / "whole.db"));
}

TEST(PostgresStoreTest, ServersStartingTogetherMakeTheSchemaOnce) {
  // The database starts empty, so all four constructors find no schema and compete to create it.
  const std::string uri = ds::test::TPostgresProcess::Shared().CreateDatabase();
  std::vector<std::thread> servers;
  // The list has its full size before the threads start and each thread writes only its own slot,
  // so no lock is needed.
  std::vector<std::string> errors(4);
  for (size_t i = 0; i < errors.size(); ++i)
    servers.emplace_back([&, i] {
      // An exception that left the thread function would end the whole program, so its text is
      // kept for the check after the join.
      try {
        TPostgresStore store(uri, 1);
      } catch (const std::exception& e) {
        errors[i] = e.what();
      }
    });
  for (auto& t : servers) t.join();
  for (const auto& e : errors) EXPECT_EQ(e, "");
  // Twelve is one set of sample jobs; rows seeded twice would show as more.
  EXPECT_EQ(TPostgresStore(uri, 1).CountRows(JobTable()), 12);
}

// The backend ended at the end of an apply, as in a failover. With an apply id the outcome
// is still written before the COMMIT: the link is lost there, and the apply runs again on a
// new connection, applied once. Without one the COMMIT itself meets the lost link: its
// outcome is not known, and it is not guessed by running the apply again.
TEST(PostgresStoreTest, AnApplyCutBeforeItsCommitRunsAgainAndOneCutAtItsCommitIsNotGuessed) {
  auto& database = ds::test::TPostgresProcess::Shared();
  const std::string uri = database.CreateDatabase();
  const std::string path = uri.substr(0, uri.find('?'));
  const std::string name = path.substr(path.rfind('/') + 1);
  TPostgresStore postgres(uri, 2);
  TStore& store = postgres;
  for (const bool withId : {true, false}) {
    SCOPED_TRACE(withId ? "with an apply id" : "without");
    const int64_t jobId = withId ? 70 : 71;
    TApplyStamp stamp;
    stamp.Id = std::string(31, 'c') + (withId ? "1" : "2");
    stamp.User = "alice";
    stamp.Time = 1'800'000'000;
    stamp.AnswerText = [](const TApplyResult&) { return std::string("{}"); };
    int checks = 0;
    const TApplyCheck cut = [&](const TApplyResult&) {
      if (++checks > 1) return;
      database.Execute(name, "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + name +
                                 "' AND state = 'idle in transaction'");
    };
    const TRowChange insert{TUpdateKind::Insert, std::vector<std::optional<TStoreValue>>(4),
                            {TStoreValue(jobId), TStoreValue("cut"), TStoreValue("d"), TStoreValue{}}};
    if (withId) {
      EXPECT_EQ(store.ApplyChangeList(JobTable(), TChangeList({insert}), -1, cut, &stamp).ErrorCount, 0);
      EXPECT_EQ(checks, 2);
      ASSERT_TRUE(store.FindApplyOutcome(stamp.Id));
      EXPECT_EQ(store.FindApplyOutcome(stamp.Id)->State, TApplyState::Done);
      EXPECT_EQ(Job(store, jobId).size(), 4u);
    } else {
      try {
        store.ApplyChangeList(JobTable(), TChangeList({insert}), -1, cut);
        ADD_FAILURE() << "a cut commit was reported applied";
      } catch (const EDatabaseError& e) {
        EXPECT_NE(e.Message().find("not known"), std::string::npos) << e.Message();
      }
      EXPECT_EQ(checks, 1);
      EXPECT_TRUE(Job(store, jobId).empty()) << "the backend ended before the commit";
    }
  }
}

#include <gtest/gtest.h>

#include "server/store/SqliteStore.h"
#include "TempFolder.h"

using namespace ds;
using namespace ds::server;

namespace {

using TCells = std::vector<std::optional<TStoreValue>>;
const std::optional<TStoreValue> kAbsent;
TStoreValue Text(const char* s) { return std::string(s); }
TStoreValue Int(int64_t v) { return v; }

/// The stored job as the change's original values.
TCells Original(TStore& store, int64_t jobId) {
  TCells cells;
  store.SelectRows(JobTable(), {{{0, jobId}}, 0, 1, {}}, [&](const TStoreRow& row) {
    for (const auto& cell : row) cells.push_back(cell);
    return false;
  });
  return cells;
}

TRowChange Modify(TStore& store, int64_t jobId, const char* newName) {
  return {TUpdateKind::Modify, Original(store, jobId), {kAbsent, Text(newName), kAbsent, kAbsent}};
}
TRowChange Insert(int64_t jobId, const char* name) {
  return {TUpdateKind::Insert, TCells(4), {Int(jobId), Text(name), Text("inserted"), TStoreValue{}}};
}
TRowChange Delete(TStore& store, int64_t jobId) { return {TUpdateKind::Delete, Original(store, jobId), TCells(4)}; }

class DeltaApplyTest : public ::testing::Test {
 protected:
  std::string JobName(int64_t jobId) {
    auto cells = Original(*FStore, jobId);
    return cells.empty() ? "<none>" : std::get<std::string>(*cells[1]);
  }
  test::TTempFolder FFolder;
  std::unique_ptr<TSqliteStore> FStore = std::make_unique<TSqliteStore>(FFolder.Path() / "ds.db");
};

}  // namespace

TEST_F(DeltaApplyTest, AppliesModifyInsertAndDeleteMatchingOriginalValues) {
  // Job 9 has a NULL command: the match on it must be NULL-safe.
  std::vector<TRowChange> delta{Modify(*FStore, 9, "Holidays"), Insert(40, "Fresh"), Delete(*FStore, 3)};
  TApplyResult result = FStore->ApplyChanges(JobTable(), delta, -1);
  EXPECT_EQ(result.ErrorCount, 0);
  EXPECT_FALSE(result.RolledBack);
  EXPECT_EQ(JobName(9), "Holidays");
  EXPECT_EQ(JobName(40), "Fresh");
  EXPECT_EQ(JobName(3), "<none>");
}

TEST_F(DeltaApplyTest, StaleOriginalValuesAreRefusedWithTheCurrentRow) {
  TRowChange mine = Modify(*FStore, 2, "Mine");
  TRowChange myDelete = Delete(*FStore, 4);
  ASSERT_EQ(FStore->ApplyChanges(JobTable(), {Modify(*FStore, 2, "Theirs"), Modify(*FStore, 4, "Moved")}, -1).ErrorCount, 0);

  TApplyResult result = FStore->ApplyChanges(JobTable(), {mine, Modify(*FStore, 5, "Fine"), myDelete}, -1);
  ASSERT_EQ(result.ErrorCount, 2);
  ASSERT_EQ(result.Refused.size(), 2u);
  EXPECT_EQ(result.Refused[0].Index, 0u);
  EXPECT_EQ(result.Refused[0].Message, kRecordChangedMessage);
  ASSERT_TRUE(result.Refused[0].Current);
  EXPECT_EQ(std::get<std::string>((*result.Refused[0].Current)[1]), "Theirs");
  EXPECT_EQ(result.Refused[1].Index, 2u);
  EXPECT_EQ(result.Refused[1].Kind, TUpdateKind::Delete);
  EXPECT_EQ(JobName(2), "Theirs");
  EXPECT_EQ(JobName(5), "Fine");  // the good change in between is kept
  EXPECT_EQ(JobName(4), "Moved");

  // A row deleted by someone else has no current values.
  TRowChange late = Modify(*FStore, 6, "Late");
  FStore->ApplyChanges(JobTable(), {Delete(*FStore, 6)}, -1);
  result = FStore->ApplyChanges(JobTable(), {late}, -1);
  ASSERT_EQ(result.Refused.size(), 1u);
  EXPECT_FALSE(result.Refused[0].Current);
}

TEST_F(DeltaApplyTest, RowRulesRefuseSingleChanges) {
  struct Case { const char* what; TRowChange change; const char* message; };
  TRowChange nullName = Modify(*FStore, 1, "x");
  nullName.NewValues[1] = TStoreValue{};
  TRowChange longName = Modify(*FStore, 1, std::string(151, 'n').c_str());
  TRowChange noDescription = Insert(41, "No description");
  noDescription.NewValues[2] = kAbsent;
  TRowChange emptyName = Modify(*FStore, 1, "");
  TRowChange outsideCodePage = Insert(42, "ok");
  outsideCodePage.NewValues[3] = Text("run \xE6\x97\xA5");
  std::vector<Case> cases{
      {"null required", nullName, "Field 'JOBNAME' must have a value"},
      {"empty required", emptyName, "Field 'JOBNAME' must have a value"},
      {"outside the ANSI code page", outsideCodePage,
       "Field 'JOBCMD' holds characters that the ANSI code page (Windows-1252) cannot hold"},
      {"too long", longName, "Field 'JOBNAME' is longer than 150 characters"},
      {"missing required", noDescription, "Field 'DESCRIPTION' must have a value"},
      {"duplicate key", Insert(1, "Twin"), "Key violation: a row with this key already exists"},
  };
  for (const auto& c : cases) {
    TApplyResult result = FStore->ApplyChanges(JobTable(), {c.change}, -1);
    ASSERT_EQ(result.Refused.size(), 1u) << c.what;
    EXPECT_EQ(result.Refused[0].Message, c.message) << c.what;
  }
  EXPECT_EQ(JobName(1), "Nightly check");
  // The duplicate's refusal carries the row that holds the key.
  auto result = FStore->ApplyChanges(JobTable(), {Insert(1, "Twin")}, -1);
  ASSERT_TRUE(result.Refused[0].Current);
  EXPECT_EQ(std::get<std::string>((*result.Refused[0].Current)[1]), "Nightly check");
  // 150 characters of two bytes each are still 150 characters.
  std::string wide;
  for (int i = 0; i < 150; ++i) wide += "\xc3\xa9";
  EXPECT_EQ(FStore->ApplyChanges(JobTable(), {Modify(*FStore, 1, wide.c_str())}, -1).ErrorCount, 0);
}

TEST_F(DeltaApplyTest, MaxErrorsDecidesBetweenCommitAndRollback) {
  struct Case { int maxErrors; bool rolledBack; };
  for (Case c : {Case{-1, false}, Case{0, true}, Case{1, false}}) {
    SCOPED_TRACE(c.maxErrors);
    FStore = nullptr;
    std::filesystem::remove_all(FFolder.Path());
    std::filesystem::create_directories(FFolder.Path());
    FStore = std::make_unique<TSqliteStore>(FFolder.Path() / "ds.db");
    TRowChange stale = Modify(*FStore, 2, "Stale");
    FStore->ApplyChanges(JobTable(), {Modify(*FStore, 2, "Other")}, -1);
    TApplyResult result =
        FStore->ApplyChanges(JobTable(), {Modify(*FStore, 1, "Good"), stale, Insert(50, "After")}, c.maxErrors);
    EXPECT_EQ(result.RolledBack, c.rolledBack);
    EXPECT_EQ(result.ErrorCount, 1);
    EXPECT_EQ(JobName(1), c.rolledBack ? "Nightly check" : "Good");
    EXPECT_EQ(JobName(50), c.rolledBack ? "<none>" : "After");  // a rollback stops at once
  }
}

TEST_F(DeltaApplyTest, MalformedDeltaIsRefusedWholeBeforeAnythingIsWritten) {
  TRowChange wrongType = Modify(*FStore, 1, "x");
  wrongType.NewValues[0] = Text("one");
  TRowChange outOfRange = Insert(42, "Big");
  outOfRange.NewValues[0] = Int(int64_t{1} << 40);
  TRowChange noOriginal = Modify(*FStore, 1, "x");
  noOriginal.OldValues[3] = kAbsent;
  TRowChange shortRow = Insert(43, "Short");
  shortRow.NewValues.pop_back();
  for (const TRowChange& bad : {wrongType, outOfRange, noOriginal, shortRow}) {
    EXPECT_THROW(FStore->ApplyChanges(JobTable(), {Modify(*FStore, 5, "Changed"), bad}, -1), EDatabaseError);
    EXPECT_EQ(JobName(5), "Weekly check");
  }
  try {
    FStore->ApplyChanges(JobTable(), {Modify(*FStore, 5, "Changed"), wrongType}, -1);
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Change 2 (update): field 'JOBID' must hold a 32-bit integer");
  }
}

TEST_F(DeltaApplyTest, ReferencesBetweenTablesAreRulesToo) {
  TCells usa;
  FStore->SelectRows(CountryTable(), {{{0, Text("USA")}}, 0, 1, {}}, [&](const TStoreRow& row) {
    for (const auto& cell : row) usa.push_back(cell);
    return false;
  });
  TApplyResult result = FStore->ApplyChanges(CountryTable(), {{TUpdateKind::Delete, usa, TCells(2)}}, -1);
  ASSERT_EQ(result.Refused.size(), 1u);
  EXPECT_EQ(result.Refused[0].Message, "The change breaks a reference between tables");
  EXPECT_EQ(FStore->CountRows(CountryTable()), 10);
}

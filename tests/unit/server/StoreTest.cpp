/*
 * Exercises a store through the TStore interface: sample data, filtered and paged reads,
 * department inserts, user records, range reads and bulk loads. The TEST_P cases run once on
 * SQLite and once on PostgreSQL, each on a new database from the fixture, so expected counts start
 * from its 30 employees and 10 departments. ReadAll gathers the rows that SelectRows hands to its
 * callback. The last test opens a SQLite store of its own, because it watches the size of the
 * database file.
 */
#include <gtest/gtest.h>

#include <set>

#include "StoreFixture.h"
#include "platform/wire/WireLimits.h"
#include "server/providers/DeltaReader.h"
#include "server/providers/ProviderRowSource.h"
#include "server/store/BenchTable.h"
#include "WaitFor.h"

using namespace ds;
using namespace ds::server;

namespace {

// The defaults read the whole table: count -1 sets no limit, and an empty after starts at the
// first key. The callback returns true so that reading goes on to the next row.
std::vector<TStoreRow> ReadAll(TStore& store, const TTableDef& table, std::vector<TFieldMatch> filter = {},
                               int64_t skip = 0, int64_t count = -1, std::optional<TStoreValue> after = {}) {
  std::vector<TStoreRow> rows;
  store.SelectRows(table, {filter, skip, count, after}, [&](const TStoreRow& row) {
    rows.push_back(row);
    return true;
  });
  return rows;
}

using StoreTest = ds::server::test::StoreFixture;

}  // namespace

DS_STORE_CASES(StoreTest);

TEST_P(StoreTest, NewDatabaseHoldsTheSampleDataOnceAcrossReopening) {
  FStore->LogJobRun({1, "noop", "done"});
  // The first store is closed before the second opens. OpenAgain uses the same file or URI, where
  // Fresh would make a new database and prove nothing about reopening.
  FStore.reset();
  FStore = OpenAgain();
  EXPECT_EQ(FStore->CountRows(JobTable()), 12);
  EXPECT_EQ(FStore->CountRows(EmployeeTable()), 30);
  EXPECT_EQ(FStore->CountRows(DepartmentTable()), 10);
  EXPECT_EQ(FStore->ListCustomers().size(), 3u);
  EXPECT_EQ(FStore->ListJobRuns().size(), 1u);  // kept, not seeded again

  // Some countries have no employees, which the master-detail page must handle.
  std::set<std::string> withStaff;
  for (const auto& row : ReadAll(*FStore, EmployeeTable())) withStaff.insert(std::get<std::string>(row[4]));
  int without = 0;
  for (const auto& row : ReadAll(*FStore, CountryTable()))
    without += withStaff.count(std::get<std::string>(row[0])) == 0;
  EXPECT_GE(without, 2);
}

TEST_P(StoreTest, SelectRowsFiltersSkipsAndLimitsInKeyOrder) {
  const int country = EmployeeTable().FieldIndex("job_country");
  auto usa = ReadAll(*FStore, EmployeeTable(), {{country, std::string("USA")}});
  ASSERT_EQ(usa.size(), 8u);
  for (size_t i = 1; i < usa.size(); ++i) EXPECT_LT(std::get<int64_t>(usa[i - 1][0]), std::get<int64_t>(usa[i][0]));

  // Skip and count apply to the filtered rows: skipping 3 of the 8 USA rows and taking 2 gives
  // usa[3] and usa[4].
  auto page = ReadAll(*FStore, EmployeeTable(), {{country, std::string("USA")}}, 3, 2);
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0][0], usa[3][0]);
  EXPECT_EQ(page[1][0], usa[4][0]);
  EXPECT_TRUE(ReadAll(*FStore, EmployeeTable(), {}, 0, 0).empty());
  // The row with the after key is itself left out: past usa[5] only usa[6] and usa[7] remain, just
  // the 2 asked for.
  auto after = ReadAll(*FStore, EmployeeTable(), {{country, std::string("USA")}}, 0, 2, usa[5][0]);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0][0], usa[6][0]);
  EXPECT_TRUE(ReadAll(*FStore, EmployeeTable(), {{country, std::string("Fiji")}}).empty());

  // A NULL match finds the rows whose cell is NULL.
  auto noCommand = ReadAll(*FStore, JobTable(), {{JobTable().FieldIndex("JOBCMD"), TStoreValue{}}});
  ASSERT_EQ(noCommand.size(), 1u);
  EXPECT_EQ(std::get<int64_t>(noCommand[0][0]), 9);
}

TEST_P(StoreTest, ClientTextIsOnlyEverAValue) {
  const int country = EmployeeTable().FieldIndex("JOB_COUNTRY");
  // Spliced into the SQL text, a quote in these could end the literal and widen the filter or
  // start a second statement; as a value, each is just a country that no employee has.
  for (const char* hostile : {"USA' OR '1'='1", "USA\"; DROP TABLE EMPLOYEE; --", "' OR 1=1 --"})
    EXPECT_TRUE(ReadAll(*FStore, EmployeeTable(), {{country, std::string(hostile)}}).empty()) << hostile;
  TDepartmentValues row;
  row.Department = "';DROP TABLE EMPLOYEE;--";
  FStore->InsertDepartments({row});
  EXPECT_EQ(FStore->CountRows(DepartmentTable()), 11);
  EXPECT_EQ(FStore->CountRows(EmployeeTable()), 30);
}

TEST_P(StoreTest, DepartmentOrderings) {
  auto column = [&](TDepartmentOrder order, int field) {
    std::vector<std::string> values;
    for (const auto& row : FStore->ListDepartments(order)) values.push_back(std::get<std::string>(row[field]));
    return values;
  };
  auto byId = column(TDepartmentOrder::ById, 0);
  // std::is_sorted compares the strings byte by byte, so a database collation that ordered the
  // sample rows differently would fail here.
  EXPECT_TRUE(std::is_sorted(byId.begin(), byId.end()));
  auto byName = column(TDepartmentOrder::ByName, 1);
  EXPECT_TRUE(std::is_sorted(byName.begin(), byName.end()));
  auto byLocation = column(TDepartmentOrder::Default, 5);
  EXPECT_TRUE(std::is_sorted(byLocation.begin(), byLocation.end()));
  EXPECT_NE(column(TDepartmentOrder::ByName, 0), byId);
}

TEST_P(StoreTest, InsertDepartmentsGivesNewNumbersAllOrNone) {
  TDepartmentValues row;
  row.Department = "New Department";
  row.HeadDept = "000";
  row.MngrNo = 105;
  row.Budget = 100000;
  auto first = FStore->InsertDepartments({row});
  auto second = FStore->InsertDepartments({row, row});
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 2u);
  std::set<std::string> numbers{first[0], second[0], second[1]};
  EXPECT_EQ(numbers.size(), 3u);
  for (const auto& n : numbers) EXPECT_EQ(n.size(), 3u);
  EXPECT_EQ(FStore->CountRows(DepartmentTable()), 13);

  TDepartmentValues orphan = row;
  orphan.HeadDept = "999";
  try {
    // The good row comes first, so it may already be inserted when the orphan is refused; the
    // count at the end of the test shows that it was taken back.
    FStore->InsertDepartments({row, orphan});
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Head department '999' does not exist");
  }
  TDepartmentValues negative = row;
  negative.Budget = -1;
  EXPECT_THROW(FStore->InsertDepartments({row, negative}), EDatabaseError);
  EXPECT_EQ(FStore->CountRows(DepartmentTable()), 13);  // the good rows went back too
}

TEST_P(StoreTest, UsersKeepTheirVerifiersAsBytes) {
  EXPECT_FALSE(FStore->HasAnyUser());
  EXPECT_FALSE(FStore->FindUser("ann"));
  // The explicit length keeps the leading zero byte, at which a plain literal would end. 0xFF is
  // not valid UTF-8, so the salt survives only if it is stored as bytes and not as text.
  std::string salt("\x00\x01\xff", 3);
  FStore->PutUser({"ann", salt, 4096, std::string("k\0y", 3), "s"});
  FStore->PutUser({"ann", salt, 8192, "k2", "s2"});
  auto found = FStore->FindUser("ann");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Salt, salt);
  EXPECT_EQ(found->Iterations, 8192);
  EXPECT_EQ(found->StoredKey, "k2");
  EXPECT_TRUE(FStore->HasAnyUser());
  EXPECT_FALSE(FStore->FindUser("Ann"));
}

// Key ranges side by side are a capability: SQLite's read pool offers it, PostgreSQL has none,
// and a reader asking for four ranges at once reads every row in order on either.
TEST_P(StoreTest, RangeReadsAreOfferedWhereTheStoreHasThemAndAReaderDoesWithout) {
  constexpr int64_t kRows = 2500;
  GenerateBigTable(*FStore, kRows);
  IParallelReads* reads = FStore->ParallelReads();
  if (GetParam() == ds::server::test::TStoreKind::Sqlite) {
    ASSERT_TRUE(reads);
    EXPECT_GE(reads->Threads(), 2u);
  } else {
    EXPECT_FALSE(reads);
  }
  // The deleter does nothing because FStore still owns the store; a usual one would delete it a
  // second time.
  TProviderRowSource source(std::shared_ptr<TStore>(FStore.get(), [](TStore*) {}), BenchTable(), {}, 1000, 1, 4);
  int64_t next = 1;
  for (bool eof = false; !eof;) {
    std::string text;
    source.AppendEncoded(text, 700, wire::kChunkMaxBytes, eof);
    // Steps from row to row in text such as [1,...],[2,...]: moving 1 past the first bracket or 3
    // past a separator puts at on the id, which runs to the next comma. The expected id carries on
    // from chunk to chunk, so a missing, doubled or misplaced row fails at once.
    for (size_t at = text.find('['); at != std::string::npos; at = text.find("],[", at)) {
      at += text[at] == '[' ? 1 : 3;
      ASSERT_EQ(std::stoll(text.substr(at, text.find(',', at) - at)), next++);
    }
  }
  EXPECT_EQ(next, kRows + 1);
}

TEST_P(StoreTest, GenerateBigTableReplacesItsRows) {
  GenerateBigTable(*FStore, 2500);
  GenerateBigTable(*FStore, 1200);
  EXPECT_EQ(FStore->CountRows(BenchTable()), 1200);
  // Ids start from 1 again in the second call, so skipping 1199 of the 1200 rows leaves the one
  // with id 1200.
  auto rows = ReadAll(*FStore, BenchTable(), {}, 1199, -1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(std::get<int64_t>(rows[0][0]), 1200);
  GenerateBigTable(*FStore, 0);
  EXPECT_EQ(FStore->CountRows(BenchTable()), 0);
}

// A commit that takes the write-ahead log past its bound does not copy the log back into the
// database file itself (that is left to a thread of the store's own); the copy still happens,
// so the file holds the rows while the store is open and the log does not grow for ever.
TEST(SqliteStoreTest, TheLogOfALargeApplyReachesTheDatabaseFileWhileTheStoreIsOpen) {
  ds::test::TTempFolder folder("ds-server-unit");
  const auto file = folder.Path() / "ds.db";
  TSqliteStore store(file);
  constexpr int kRows = 150000;  // some thousands of pages, in the store's own transaction
  std::string delta = "{\"Changes\":[";
  for (int id = 1; id <= kRows; ++id) {
    if (id > 1) delta += ',';
    delta += "{\"UpdateKind\":\"ukInsert\",\"New\":{\"ID\":" + std::to_string(id) +
             ",\"NAME\":\"row number " + std::to_string(id) + " of the large apply\",\"AMOUNT\":1.5,\"QTY\":3}}";
  }
  delta += "]}";
  // Taken with the store already open; from here the file must grow by more than 8 MiB (8u << 20
  // is 8388608 bytes).
  const auto before = std::filesystem::file_size(file);
  const TApplyResult result = store.ApplyChangeList(BenchTable(), ReadDelta(delta, BenchTable()), 0, {}, nullptr, {});
  ASSERT_EQ(result.ErrorCount, 0);
  // Waits instead of looking once, since the log is copied back on another thread, which may still
  // be at work when ApplyChangeList has returned.
  EXPECT_TRUE(ds::test::WaitFor([&] { return std::filesystem::file_size(file) > before + (8u << 20); }))
      << "the database file stayed at " << std::filesystem::file_size(file) << " bytes";
  EXPECT_EQ(store.CountRows(BenchTable()), kRows);
}

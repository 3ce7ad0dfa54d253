/*
 * Exercises the department methods the way a client reaches them, through the fixture's Call, and
 * checks the outcome against the store behind them. The reading tests set an ordering and look for
 * it in another session and under several threads at once. The inserting tests build a row as
 * named cells, wrap it in a reader value and compare either the stored row or the exact error
 * message. The expected counts rest on the ten departments that a new store holds.
 */
#include <atomic>

#include "server/classes/Department.h"
#include "server/store/SqliteStore.h"
#include "ServerClassesFixture.h"
#include "TestThread.h"

using namespace ds;
using namespace ds::server;
using wire::TDataType;
using wire::TWireValue;

namespace {

using TCells = std::vector<std::pair<std::string, TWireValue>>;

/// A one-row reader as the client's parameter list becomes.
TWireValue RowReader(const TCells& cells, size_t rows = 1) {
  // Each column takes its type from its cell's value, so the same column can arrive as text in one
  // test and as a number in another. With rows at 0 the reader still declares its columns but
  // carries no row.
  auto reader = std::make_shared<wire::TWireReader>();
  wire::TWireRow row;
  for (const auto& [name, value] : cells) {
    reader->Columns.push_back({name, value.Type(), 0, false, 0});
    row.push_back(value);
  }
  for (size_t i = 0; i < rows; ++i) reader->Rows.push_back(row);
  return TWireValue::Reader(reader);
}

// A row the server accepts, with its numbers given as text. DEPT_NO is left out because the server
// assigns it. The refusal test alters one cell at a time, so the error can only come from that
// cell.
TCells NewDepartment() {
  return {{"DEPARTMENT", TWireValue::AnsiString("New Department")}, {"HEAD_DEPT", TWireValue::AnsiString("000")},
          {"MNGR_NO", TWireValue::AnsiString("105")},              {"BUDGET", TWireValue::AnsiString("100000")},
          {"LOCATION", TWireValue::AnsiString("Scotts Valley")},   {"PHONE_NO", TWireValue::AnsiString("N/A")}};
}

class DepartmentTest : public server::test::ServerClassesFixture {
 protected:
  // Reads the result through to its end, so each result is passed here once. The column index
  // counts from 0.
  std::vector<std::string> Column(server::test::TCallResult& result, int column) {
    std::vector<std::string> values;
    for (const auto& row : server::test::ReadRows(*result.Rows)) values.push_back(row[column].AsString());
    return values;
  }
};

}  // namespace

TEST_F(DepartmentTest, OneOrderingForEverySessionDecidesTheRows) {
  EXPECT_EQ(Call("TDepartment.OrderByField").Result().AsString(), "LOCATION");
  auto rows = Call("TDepartment.GetDepartmentsOrderBy");
  ASSERT_TRUE(rows.Rows);
  const auto& columns = rows.Rows->Columns();
  ASSERT_GE(columns.size(), 2u);
  EXPECT_EQ(columns[0].Name, "DEPT_NO");
  EXPECT_EQ(columns[0].Type, TDataType::AnsiString);
  EXPECT_EQ(columns[1].Name, "DEPARTMENT");
  EXPECT_EQ(columns[1].Type, TDataType::AnsiString);
  auto locations = Column(rows, 5);
  EXPECT_TRUE(std::is_sorted(locations.begin(), locations.end()));

  // The column is the field's position in the returned row. The default comes last, which shows
  // that it leads back from the other orders to LOCATION.
  struct Case { const char* method; const char* field; int column; };
  for (Case c : {Case{"DepartmentOrderByName", "DEPARTMENT", 1}, Case{"DepartmentOrderByID", "DEPT_NO", 0},
                 Case{"DepartmentDefault", "LOCATION", 5}}) {
    Call(std::string("TDepartment.") + c.method);
    // Another session sees the order set by this one.
    FSession.Clear();
    EXPECT_EQ(Call("TDepartment.OrderByField").Result().AsString(), c.field);
    auto ordered = Call("TDepartment.GetDepartmentsOrderBy");
    auto values = Column(ordered, c.column);
    // An empty list counts as sorted, so the row count has to be checked as well.
    EXPECT_EQ(values.size(), 10u);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << c.method;
  }
  // With the shared ordering left on the name, sorted ids below cannot be a result of that
  // ordering.
  Call("TDepartment.DepartmentOrderByName");
  auto plain = Call("TDepartment.GetDepartments");
  auto ids = Column(plain, 0);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));  // GetDepartments ignores the ordering
}

TEST_F(DepartmentTest, ConcurrentSessionsShareOneConsistentOrdering) {
  // The factory gives null, so a department that comes back can only be the object already shared
  // between sessions.
  auto department = FRegistry.SharedObjects().GetOrCreate<TDepartment>("TDepartment", [] { return nullptr; });
  ASSERT_TRUE(department);
  // The readers below accept id or name order only, so the default LOCATION order has to be
  // replaced before they start.
  department->DepartmentOrderByID();
  std::vector<ds::test::TTestThread> sessions;
  std::atomic<int> unsorted{0};
  for (int t = 0; t < 4; ++t)
    sessions.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        // Threads 1 and 3 switch the ordering back and forth, while threads 0 and 2 read.
        if (t % 2) {
          i % 2 ? department->DepartmentOrderByName() : department->DepartmentOrderByID();
        } else {
          // The threads use the object directly, since Call would hand the fixture's single
          // session to all of them.
          auto source = department->GetDepartmentsOrderBy();
          auto rows = server::test::ReadRows(*source);
          std::vector<std::string> ids, names;
          for (auto& row : rows) ids.push_back(row[0].AsString()), names.push_back(row[1].AsString());
          // A switch may fall just before or after a read, so either order is right. A list sorted
          // by neither shows that two orderings were mixed.
          if (!std::is_sorted(ids.begin(), ids.end()) && !std::is_sorted(names.begin(), names.end()) &&
              rows.size() == 10)
            ++unsorted;
        }
      }
    });
  // The threads refer to this test's locals, and the count is final only once they have all ended.
  ds::test::JoinAll(sessions);
  EXPECT_EQ(unsorted, 0);
}

TEST_F(DepartmentTest, InsertTakesColumnsByNameAndNumbersEachNewDepartment) {
  TCells cells = NewDepartment();
  // Reversed, PHONE_NO becomes cell 0 and DEPARTMENT the last, so matching by position would put
  // the values into the wrong columns.
  std::reverse(cells.begin(), cells.end());
  cells[0].first = "phone_no";  // names are matched without regard to letter case
  EXPECT_TRUE(Call("TDepartment.Insert", {RowReader(cells)}).Result().AsBoolean());
  EXPECT_TRUE(Call("TDepartment.InsertAsDBXReader", {RowReader(NewDepartment())}).Result().AsBoolean());

  std::vector<TStoreRow> added;
  for (const auto& row : Store().ListDepartments(TDepartmentOrder::ById))
    if (std::get<std::string>(row[1]) == "New Department") added.push_back(row);
  ASSERT_EQ(added.size(), 2u);
  // Neither row carried a DEPT_NO, so two different values show that the server numbered them
  // separately.
  EXPECT_NE(added[0][0], added[1][0]);
  // The texts "105" and "100000" were sent, and they are stored as an integer and a floating-point
  // number.
  EXPECT_EQ(added[0][3], TStoreValue(int64_t{105}));
  EXPECT_EQ(added[0][4], TStoreValue(100000.0));
  EXPECT_EQ(added[0][6], TStoreValue(std::string("N/A")));

  // Numbers are accepted as numbers too; a reader without rows inserts nothing.
  EXPECT_TRUE(Call("TDepartment.Insert", {RowReader({{"DEPARTMENT", TWireValue::WideString("Plain")},
                                                     {"BUDGET", TWireValue::Int32(5)},
                                                     {"MNGR_NO", TWireValue::Int32(2)}})})
                  .Result()
                  .AsBoolean());
  EXPECT_FALSE(Call("TDepartment.Insert", {RowReader(NewDepartment(), 0)}).Result().AsBoolean());
  // Ten departments at the start and three accepted inserts make 13; the reader without rows added
  // none.
  EXPECT_EQ(Store().CountRows(DepartmentTable()), 13);
}

TEST_F(DepartmentTest, InsertRefusesRowsThatBreakTheRules) {
  auto with = [](const char* column, TWireValue value) {
    TCells cells = NewDepartment();
    for (auto& cell : cells)
      if (cell.first == column) cell.second = value;
    return cells;
  };
  // Appends a cell instead of replacing one, for columns that are unknown, not allowed or given
  // twice.
  auto plus = [](const char* column, TWireValue value) {
    TCells cells = NewDepartment();
    cells.emplace_back(column, value);
    return cells;
  };
  struct Case { TCells cells; const char* message; };
  // The name of 26 letters is one over the limit. "budget" collides with BUDGET because case is
  // ignored, and the message repeats the spelling that was sent.
  std::vector<Case> cases{
      {with("DEPARTMENT", TWireValue::AnsiString("  ")), "DEPARTMENT must have a value"},
      {with("DEPARTMENT", TWireValue::Null(TDataType::AnsiString)), "DEPARTMENT must have a value"},
      {with("DEPARTMENT", TWireValue::AnsiString(std::string(26, 'd'))), "DEPARTMENT is longer than 25 characters"},
      {with("BUDGET", TWireValue::AnsiString("lots")), "BUDGET must be a number, not 'lots'"},
      {with("BUDGET", TWireValue::AnsiString("-5")), "BUDGET must not be negative"},
      {with("MNGR_NO", TWireValue::AnsiString("1.5")), "MNGR_NO must be a whole number, not '1.5'"},
      {with("HEAD_DEPT", TWireValue::AnsiString("999")), "Head department '999' does not exist"},
      {with("LOCATION", TWireValue::Int32(3)), "LOCATION must be text"},
      {plus("COLOUR", TWireValue::AnsiString("red")), "Unknown column 'COLOUR' in the department row"},
      {plus("DEPT_NO", TWireValue::AnsiString("777")), "DEPT_NO cannot be given: the server numbers new departments"},
      {plus("budget", TWireValue::AnsiString("1")), "Column 'budget' appears twice"},
  };
  for (const auto& c : cases) {
    try {
      // The faulty row is sent twice in one reader, and the count at the end shows that neither
      // copy was stored.
      Call("TDepartment.Insert", {RowReader(c.cells, 2)});
      ADD_FAILURE() << c.message;
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  EXPECT_THROW(Call("TDepartment.Insert"), EDatabaseError);  // no reader at all
  EXPECT_EQ(Store().CountRows(DepartmentTable()), 10);
}

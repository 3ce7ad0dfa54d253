/*
 * Tests the department proxy end to end: the shared ordering, readers and parameter lists passed
 * in both directions, and text in the ANSI code page. The proxy's second constructor argument is
 * the owner flag the tests turn on: with true the proxy keeps the objects that pass through it,
 * with false they stay with or go to the caller. Insertions are checked by reading the departments
 * back through ReadAll and Column, which yield UTF-8 that can be compared with the literals here.
 * Rows stay on the server after a test, so the checks look for names or minimum counts, not exact
 * tables.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ServerFixture.h"
#include "platform/db/Params.h"
#include "platform/sys/AnsiCodePage.h"
#include "platform/dbx/DBXMemoryReader.h"
#include "platform/sys/Exceptions.h"
#include "proxy/DSClientProxy.h"

namespace ds::test {
namespace {

class DepartmentClient : public TServerFixture {
 protected:
  // GoogleTest calls this after a failed assertion as well, so a test that stops halfway does not
  // pass its ordering on to the next.
  void TearDown() override {
    // The ordering is shared by every client: leave it as the server starts.
    auto connection = Open();
    TDepartmentClient(connection->DBXConnection(), false).DepartmentDefault();
  }
};

struct TDepartmentRow {
  std::string No, Name;
};

// Uses up the reader, and copies the values into strings of their own, so the rows stay valid
// after the reader is freed.
std::vector<TDepartmentRow> ReadAll(TDBXReader& reader) {
  std::vector<TDepartmentRow> rows;
  while (reader.Next())
    rows.push_back({AnsiToUtf8(reader.Value("DEPT_NO").GetAnsiString()),
                    AnsiToUtf8(reader.Value("DEPARTMENT").GetAnsiString())});
  return rows;
}

std::vector<std::string> Column(const std::vector<TDepartmentRow>& rows, bool names) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(names ? row.Name : row.No);
  return out;
}

TDBXValueType AnsiColumn(const char* name) {
  TDBXValueType column;
  column.Name = name;
  column.DataType = TDBXDataType::AnsiString;
  return column;
}

// One department as a one-row reader with ANSI text columns, as the server's table wants it.
class TDepartmentReader : public TDBXMemoryReader {
 public:
  // Takes bytes already in the ANSI code page, so callers convert UTF-8 names first. The optional
  // flag is set by the destructor and must outlive the reader.
  TDepartmentReader(const std::string& ansiName, bool* destroyed = nullptr)
      : TDBXMemoryReader({AnsiColumn("DEPARTMENT"), AnsiColumn("HEAD_DEPT"), AnsiColumn("LOCATION")}),
        FDestroyed(destroyed) {
    // Values go in by position and must follow the order of the columns above: name, head
    // department, location.
    auto& row = AddRow();
    row[0].SetAnsiString(ansiName);
    row[1].SetAnsiString("000");
    row[2].SetAnsiString("Basel");
  }
  ~TDepartmentReader() override {
    if (FDestroyed) *FDestroyed = true;
  }

 private:
  bool* FDestroyed;
};

TEST_F(DepartmentClient, TheOrderingIsSharedByEveryClientAndShowsInTheRows) {
  auto first = Open();
  // A second connection, so whatever the viewer sees of the setter's choice must have come through
  // the server.
  auto second = Open();
  TDepartmentClient setter(first->DBXConnection(), false);
  TDepartmentClient viewer(second->DBXConnection(), false);

  setter.DepartmentOrderByName();
  EXPECT_EQ(viewer.OrderByField(), "DEPARTMENT");
  auto byName = Column(ReadAll(*viewer.GetDepartmentsOrderBy()), true);
  // Needed before the order check, because an empty list counts as sorted.
  ASSERT_GE(byName.size(), 10u);
  EXPECT_TRUE(std::is_sorted(byName.begin(), byName.end())) << "another client sees the name order";

  setter.DepartmentOrderByID();
  EXPECT_EQ(viewer.OrderByField(), "DEPT_NO");
  auto byId = Column(ReadAll(*viewer.GetDepartmentsOrderBy()), false);
  EXPECT_TRUE(std::is_sorted(byId.begin(), byId.end()));
  // "000" is the lowest possible three-digit number, so it must lead when sorted by number.
  EXPECT_EQ(byId.front(), "000");

  auto all = Column(ReadAll(*viewer.GetDepartments()), false);
  // The plain list must have as many rows as the ordered one: ordering may not lose or repeat any.
  EXPECT_EQ(all.size(), byId.size());
}

TEST_F(DepartmentClient, AReaderIsHandedOverWithOwnerFalseAndKeptWithOwnerTrue) {
  auto connection = Open();
  // Declared outside the block so that the reader is read after both proxies are gone.
  TOwnedOrBorrowed<TDBXReader> handed;
  {
    TDepartmentClient leaving(connection->DBXConnection(), false);
    handed = leaving.GetDepartmentsOrderBy();
    EXPECT_TRUE(handed.IsOwned());

    // With the flag true the reader stays with the proxy: the caller gets a borrowed one, cannot
    // take it over, and has to read it while the proxy lives.
    TDepartmentClient keeping(connection->DBXConnection(), true);
    TOwnedOrBorrowed<TDBXReader> kept = keeping.GetDepartmentsOrderBy();
    EXPECT_FALSE(kept.IsOwned());
    EXPECT_THROW(kept.TakeOwnership(), EInvalidOperation);
    EXPECT_FALSE(ReadAll(*kept).empty());
  }
  EXPECT_FALSE(ReadAll(*handed).empty()) << "the caller's reader outlives its proxy";
}

TEST_F(DepartmentClient, InsertAsDBXReaderFollowsTheOwnerFlagAndKeepsANSIText) {
  auto connection = Open();
  // In Windows-1252 the u umlaut is the single byte 0xFC and the euro sign 0x80. Latin-1 has no
  // euro sign, so this name also tells the two code pages apart.
  const std::string name = Utf8ToAnsi("B\xC3\xBCro Z\xC3\xBCrich \xE2\x82\xAC");
  // Both flags live outside the block, since the destructors write to them as it ends.
  bool ownedGone = false, borrowedGone = false;
  {
    TDepartmentClient owning(connection->DBXConnection(), true);
    EXPECT_TRUE(owning.InsertAsDBXReader(std::make_unique<TDepartmentReader>(name, &ownedGone)));
    EXPECT_FALSE(ownedGone) << "the command keeps the reader until replaced or freed";
    // Declared before the proxy that borrows it; locals are destroyed in reverse order, so that
    // proxy goes first and does not outlive its reader.
    TDepartmentReader mine(name, &borrowedGone);
    EXPECT_THROW(owning.InsertAsDBXReader(mine), EInvalidOperation) << "an owning proxy wants the reader";

    TDepartmentClient leaving(connection->DBXConnection(), false);
    EXPECT_TRUE(leaving.InsertAsDBXReader(mine));
    // The reverse mismatch: a proxy that does not own refuses a reader handed over by unique_ptr.
    EXPECT_THROW(leaving.InsertAsDBXReader(std::make_unique<TDepartmentReader>(name)), EInvalidOperation);
  }
  EXPECT_TRUE(ownedGone) << "freed with the proxy";
  EXPECT_TRUE(borrowedGone) << "the caller's reader went with its scope, not with the proxy";

  TDepartmentClient reader(connection->DBXConnection(), false);
  auto rows = ReadAll(*reader.GetDepartments());
  auto names = Column(rows, true);
  // One row from the owning proxy and one from the borrowing one make at least two.
  EXPECT_GE(std::count(names.begin(), names.end(), AnsiToUtf8(name)), 2) << "the euro sign and umlauts survive";
}

// The six parameters the parameter-list page sends; BUDGET is a string parameter holding a number.
std::unique_ptr<TParams> NewDepartmentParams(const char* name) {
  // BUDGET is set from a number although its parameter is a string, so reading it back gives the
  // text "100000".
  auto params = std::make_unique<TParams>();
  const std::pair<const char*, TVariant> values[] = {
      {"DEPARTMENT", name}, {"HEAD_DEPT", "000"}, {"MNGR_NO", "105"},
      {"BUDGET", uint32_t{100000}}, {"LOCATION", "Scotts Valley"}, {"PHONE_NO", "N/A"}};
  for (const auto& [param, value] : values) params->CreateParam(ftString, param, ptInput)->SetValue(value);
  return params;
}

TEST_F(DepartmentClient, InsertSendsAParameterListWhoseOwnerFollowsTheFlag) {
  auto connection = Open();
  // Stays with the test throughout: lent to the first proxy, refused by the owning one, and read
  // in between.
  std::unique_ptr<TParams> mine = NewDepartmentParams("Kept by the caller");
  {
    TDepartmentClient leaving(connection->DBXConnection(), false);
    EXPECT_TRUE(leaving.Insert(*mine));
    EXPECT_THROW(leaving.Insert(NewDepartmentParams("x")), EInvalidOperation);
  }
  // The list outlived the proxy and its reader; a sanitizer build sees any early free.
  EXPECT_EQ(mine->ParamByName("BUDGET")->AsString(), "100000");
  {
    TDepartmentClient owning(connection->DBXConnection(), true);
    EXPECT_TRUE(owning.Insert(NewDepartmentParams("Owned by the reader")));
    // A second list through the same proxy takes the place of the first, which covers releasing an
    // owned list before the proxy itself goes.
    EXPECT_TRUE(owning.Insert(NewDepartmentParams("Replacing the first")));
    EXPECT_THROW(owning.Insert(*mine), EInvalidOperation);
  }
  TDepartmentClient reader(connection->DBXConnection(), false);
  auto names = Column(ReadAll(*reader.GetDepartments()), true);
  // Finding all three names shows that each accepted insert reached the table, whoever owned its
  // list.
  for (const char* name : {"Kept by the caller", "Owned by the reader", "Replacing the first"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}

TEST_F(DepartmentClient, TextTheANSICodePageCannotHoldIsRefusedAndWhatItHoldsIsKept) {
  // Stored, the two CJK characters would read back as "??" through the ANSI column.
  auto connection = Open();
  // Sends the name in a Unicode column, so fitting it into the code page is left to the server.
  // Each call has its own proxy, so a refused insert leaves nothing behind for the next.
  auto insert = [&](const char* name) {
    TDBXValueType column;
    column.Name = "DEPARTMENT";
    column.DataType = TDBXDataType::WideString;
    auto unicode = std::make_unique<TDBXMemoryReader>(std::vector<TDBXValueType>{column});
    unicode->AddRow()[0].SetWideString(name);
    TDepartmentClient proxy(connection->DBXConnection(), true);
    return proxy.InsertAsDBXReader(std::move(unicode));
  };
  try {
    // Each group of three bytes is one CJK character, and Windows-1252 has neither.
    insert("Tokyo \xE6\x97\xA5\xE6\x9C\xAC");
    FAIL() << "text outside the code page was stored";
  } catch (const EDSServerError& e) {
    EXPECT_STREQ(e.what(), "Field 'DEPARTMENT' holds characters that the ANSI code page (Windows-1252) cannot hold");
  }
  ASSERT_TRUE(insert("Caf\xC3\xA9 \xE2\x82\xAC"));  // e acute and the euro sign are in it
  TDepartmentClient proxy(connection->DBXConnection(), true);
  auto names = Column(ReadAll(*proxy.GetDepartments()), true);
  EXPECT_NE(std::find(names.begin(), names.end(), "Caf\xC3\xA9 \xE2\x82\xAC"), names.end());
  // Looks for the question marks a lossy conversion would leave; finding none confirms that the
  // refused row was not stored in damaged form.
  EXPECT_EQ(std::find(names.begin(), names.end(), "Tokyo ??"), names.end());
}

// An empty name reaches the server and is refused there. The same proxy then inserts a valid row,
// so its command must survive the error and take a new reader.
TEST_F(DepartmentClient, ARefusedInsertRaisesTheServersMessageAndLeavesTheProxyUsable) {
  auto connection = Open();
  TDepartmentClient proxy(connection->DBXConnection(), true);
  try {
    proxy.InsertAsDBXReader(std::make_unique<TDepartmentReader>(""));
    FAIL() << "an empty department name was accepted";
  } catch (const EDSServerError& e) {
    EXPECT_FALSE(std::string(e.what()).empty());
  }
  EXPECT_TRUE(proxy.InsertAsDBXReader(std::make_unique<TDepartmentReader>("Logistics")));
}

}  // namespace
}  // namespace ds::test

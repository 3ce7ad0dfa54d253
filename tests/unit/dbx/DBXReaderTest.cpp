/*
 * Fills an in-memory reader and checks that it walks its rows forward and finds columns by ordinal
 * or by name. Rows are written through the reference AddRow returns. The cursor starts before the
 * first row, so Next has to succeed before a value is read.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/dbx/DBXMemoryReader.h"
#include "platform/sys/Exceptions.h"

namespace ds {
namespace {

TDBXValueType Column(const char* name, TDBXDataType type) {
  TDBXValueType column;
  column.Name = name;
  column.DataType = type;
  return column;
}

TEST(DBXReader, ReadsRowsInOrderAndFindsColumnsByNameInAnyCase) {
  TDBXMemoryReader reader({Column("DEPT_NO", TDBXDataType::AnsiString), Column("BUDGET", TDBXDataType::Double)});
  auto& first = reader.AddRow();
  first[0].SetAnsiString("100");
  first[1].SetDouble(5e5);
  auto& second = reader.AddRow();
  // BUDGET is not set in this row, so it stays null.
  second[0].SetAnsiString("110");

  EXPECT_EQ(reader.ColumnCount(), 2);
  EXPECT_EQ(reader.GetOrdinal("budget"), 1);
  EXPECT_EQ(reader.GetOrdinal("NOPE"), -1);
  ASSERT_TRUE(reader.Next());
  EXPECT_EQ(reader.Value("dept_no").GetAnsiString(), "100");
  EXPECT_EQ(reader.Value("BUDGET").GetDouble(), 5e5);
  ASSERT_TRUE(reader.Next());
  EXPECT_EQ(reader.Value(0).GetAnsiString(), "110");
  EXPECT_TRUE(reader.Value(1).IsNull());
  EXPECT_FALSE(reader.Next());
  // Calling Next again after the end keeps returning false.
  EXPECT_FALSE(reader.Next());
}

// GetOrdinal reports an unknown name as -1, but Value raises an error. With one column the only
// valid ordinal is 0, so 1 and -1 test both sides of the range.
TEST(DBXReader, AnUnknownColumnNameOrOrdinalRaisesAClearError) {
  TDBXMemoryReader reader({Column("DEPT_NO", TDBXDataType::AnsiString)});
  reader.AddRow();
  ASSERT_TRUE(reader.Next());
  try {
    reader.Value("DEPARTMENT");
    FAIL() << "an unknown column was found";
  } catch (const TDBXError& e) {
    EXPECT_EQ(std::string(e.what()), "Column 'DEPARTMENT' not found");
  }
  EXPECT_THROW(reader.Value(1), TDBXError);
  EXPECT_THROW(reader.Value(-1), TDBXError);
}

}  // namespace
}  // namespace ds

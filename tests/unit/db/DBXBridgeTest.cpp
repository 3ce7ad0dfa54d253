// The bridges between datasets and DBX readers: a parameter list as a one-row reader, and
// copying a reader into a client dataset.
#include <gtest/gtest.h>

#include "FakeAppServer.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/DBXDataSetReader.h"
#include "platform/db/DBXParamsReader.h"
#include "platform/dbx/DBXMemoryReader.h"

namespace ds {
namespace {

// Exercises both directions between DBX readers and datasets. Parameter lists are read back as a
// single row, with checks on column types, text encoding and who owns the list. In-memory readers
// are copied into client datasets, with checks on replaced rows, mismatched definitions, empty
// input and unsupported types. A reader moves forward only, so Next must succeed before a value is
// read, and a copy starts from wherever the reader already stands.
TEST(DBXParamsReaderTest, OneRowOfTheParamsInListOrderWithStringsAsAnsiText) {
  TParams params;
  params.CreateParam(ftString, "DEPARTMENT", ptInput)->SetValue("New Department");
  // An unsigned number goes into a string parameter. The declared type decides the column, so it
  // comes out as the text 100000 and not as an integer.
  params.CreateParam(ftString, "BUDGET", ptInput)->SetValue(uint32_t{100000});
  params.CreateParam(ftInteger, "COUNT", ptUnknown)->SetValue(int32_t{7});
  params.CreateParam(ftWideString, "NOTE", ptInput);  // never set: null
  TDBXParamsReader reader(&params, false);
  ASSERT_EQ(reader.ColumnCount(), 4);
  EXPECT_EQ(reader.ColumnName(0), "DEPARTMENT");
  EXPECT_EQ(reader.ColumnType(0), TDBXDataType::AnsiString);
  EXPECT_EQ(reader.ColumnType(1), TDBXDataType::AnsiString);
  EXPECT_EQ(reader.ColumnType(2), TDBXDataType::Int32);
  EXPECT_EQ(reader.ColumnType(3), TDBXDataType::WideString);
  EXPECT_EQ(reader.ValueType(0).ParameterDirection, TDBXParameterDirection::Input);
  EXPECT_EQ(reader.ValueType(2).ParameterDirection, TDBXParameterDirection::Unknown);
  ASSERT_TRUE(reader.Next());
  EXPECT_EQ(reader.Value("DEPARTMENT").GetAnsiString(), "New Department");
  EXPECT_EQ(reader.Value("BUDGET").GetAnsiString(), "100000");
  EXPECT_EQ(reader.Value(2).GetInt32(), 7);
  // The unset parameter still takes up a column, with its declared type, and its value reads as
  // null.
  EXPECT_TRUE(reader.Value(3).IsNull());
  EXPECT_FALSE(reader.Next());
  // Once Next has returned false there is no current row, so reading a value raises an error
  // instead of repeating the last one.
  EXPECT_THROW(reader.Value(0), TDBXError);
}

TEST(DBXParamsReaderTest, OwnerFlagDecidesWhoFreesTheList) {
  auto owned = std::make_unique<TParams>();
  owned->CreateParam(ftString, "A", ptInput)->SetValue("x");
  { TDBXParamsReader reader(std::move(owned)); }  // freed by the reader (LeakSanitizer checks)
  TParams kept;
  // The accented letter is two bytes in UTF-8 but must reach the reader as the single byte E9,
  // which shows that the text is converted and not just passed on.
  kept.CreateParam(ftString, "A", ptInput)->SetValue("é");
  {
    TDBXParamsReader reader(&kept, false);
    ASSERT_TRUE(reader.Next());
    EXPECT_EQ(reader.Value(0).GetAnsiString(), "\xE9");  // Windows-1252
  }
  // The reader is gone by now. The list must still hold its parameter, because false left
  // ownership with the caller.
  EXPECT_EQ(kept.Count(), 1);
}

// Builds a reader whose cells name their own column and row, so a misplaced value shows up at
// once: row 0 of DEPT_NO holds DEPT_NO0. Row 1 also ends in the byte E9, which gives the copy
// something to decode. Zero rows leaves the columns described but nothing to read.
std::unique_ptr<TDBXMemoryReader> Departments(std::vector<std::string> columns, int rows) {
  std::vector<TDBXValueType> types;
  for (const auto& c : columns) {
    TDBXValueType t;
    t.Name = c;
    t.DataType = TDBXDataType::AnsiString;
    t.Size = 20;
    types.push_back(t);
  }
  auto reader = std::make_unique<TDBXMemoryReader>(types);
  for (int r = 0; r < rows; ++r) {
    auto& row = reader->AddRow();
    for (size_t c = 0; c < row.size(); ++c) row[c].SetAnsiString(columns[c] + std::to_string(r) + (r == 1 ? "\xE9" : ""));
  }
  return reader;
}

TEST(CopyReaderTest, CopyingTwiceKeepsOnlyTheSecondRowsAndLeavesTheReaderToTheCaller) {
  TClientDataSet copy;
  copy.SetName("CDSCopy");
  auto first = Departments({"DEPT_NO", "DEPARTMENT"}, 3);
  TDBXDataSetReader::CopyReaderToClientDataSet(*first, copy);
  EXPECT_TRUE(copy.Active());
  EXPECT_EQ(copy.RecordCount(), 3);
  EXPECT_EQ(copy.FieldCount(), 2);
  EXPECT_EQ(copy.Fields()[0]->DataType(), ftString);
  EXPECT_EQ(copy.FieldByName("DEPARTMENT")->AsString(), "DEPARTMENT0");
  copy.Next();
  EXPECT_EQ(copy.FieldByName("DEPT_NO")->AsString(), "DEPT_NO1\xC3\xA9");  // decoded to UTF-8
  // Leaves a posted edit behind, so the second copy has a changed row and a change count to
  // discard.
  copy.Edit();
  copy.FieldByName("DEPT_NO")->SetAsString("edited");
  copy.Post();

  auto second = Departments({"DEPT_NO", "DEPARTMENT", "HEAD_DEPT"}, 2);
  ASSERT_TRUE(second->Next());  // one row already read: only the remaining ones are copied
  TDBXDataSetReader::CopyReaderToClientDataSet(*second, copy);
  // The second reader had two rows and one was consumed above, so only row 1 arrives. The three
  // rows of the first copy are gone.
  EXPECT_EQ(copy.RecordCount(), 1);
  EXPECT_EQ(copy.FieldCount(), 3);
  EXPECT_EQ(copy.FieldByName("HEAD_DEPT")->AsString(), "HEAD_DEPT1\xC3\xA9");
  // Copied rows count as original data, not as inserts, so nothing is pending to be applied.
  EXPECT_EQ(copy.ChangeCount(), 0);
  EXPECT_EQ(copy.FieldDefs().Count(), 3);
}

TEST(CopyReaderTest, FieldDefinitionsThatDoNotMatchTheColumnsFailTheCopy) {
  TClientDataSet copy;
  // Definitions set beforehand are held against the reader's columns. Here the count agrees, but
  // the second name is NAME where the reader has DEPARTMENT.
  copy.FieldDefs().Add("DEPT_NO", ftString, 20);
  copy.FieldDefs().Add("NAME", ftString, 20);
  auto reader = Departments({"DEPT_NO", "DEPARTMENT"}, 1);
  EXPECT_THROW(TDBXDataSetReader::CopyReaderToClientDataSet(*reader, copy), EDatabaseError);
  EXPECT_FALSE(copy.Active());
  // The two definitions are still in place, so a reader with one column fails on the count
  // although its only name matches.
  auto shorter = Departments({"DEPT_NO"}, 1);
  EXPECT_THROW(TDBXDataSetReader::CopyReaderToClientDataSet(*shorter, copy), EDatabaseError);
}

TEST(CopyReaderTest, AReaderWithoutRowsGivesAnOpenEmptyDataset) {
  TClientDataSet copy;
  auto reader = Departments({"DEPT_NO", "DEPARTMENT"}, 0);
  TDBXDataSetReader::CopyReaderToClientDataSet(*reader, copy);
  EXPECT_TRUE(copy.Active());
  EXPECT_TRUE(copy.IsEmpty());
  EXPECT_EQ(copy.FieldCount(), 2);
}

TEST(CopyReaderTest, AColumnOfATypeNoFieldStoresIsRefused) {
  // The refusal depends on the column's type alone: the reader has no rows, and the copy still
  // fails and leaves the dataset closed.
  TDBXValueType json;
  json.Name = "DOC";
  json.DataType = TDBXDataType::JsonValue;
  TDBXMemoryReader reader({json});
  TClientDataSet copy;
  try {
    TDBXDataSetReader::CopyReaderToClientDataSet(reader, copy);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'DOC' is of an unknown type");
  }
  EXPECT_FALSE(copy.Active());
}

}  // namespace
}  // namespace ds

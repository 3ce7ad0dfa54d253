#pragma once
// A reader over rows held in memory: build the rows first, then read them once.
#include <vector>

#include "platform/dbx/DBXReader.h"

namespace ds {

class TDBXMemoryReader : public TDBXReader {
 public:
  /// A reader with these columns (ordinals are set from their positions) and no rows.
  explicit TDBXMemoryReader(std::vector<TDBXValueType> columns);

  /// Appends a row of null values of the columns' types and returns it for setting.
  std::vector<TDBXWritableValue>& AddRow();
  /// The number of rows not read yet.
  int RowsLeft() const { return static_cast<int>(FRows.size() - FNext); }

  using TDBXReader::Value;
  bool Next() override;
  int ColumnCount() const override { return static_cast<int>(FColumns.size()); }
  const TDBXValueType& ValueType(int ordinal) const override;
  TDBXWritableValue& Value(int ordinal) override;

 private:
  void CheckOrdinal(int ordinal) const;

  std::vector<TDBXValueType> FColumns;
  std::vector<std::vector<TDBXWritableValue>> FRows;
  std::vector<TDBXWritableValue> FCurrent;
  size_t FNext = 0;
};

}  // namespace ds

#pragma once
// A forward-only cursor over rows of typed columns. A subclass that overrides Value(int)
// adds `using TDBXReader::Value;` so the lookup by name stays visible.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/dbx/DBXValueType.h"
#include "platform/dbx/DBXWritableValue.h"

namespace ds {

namespace wire {
class TRowBlock;
}

class TDBXReader {
 public:
  virtual ~TDBXReader() = default;
  TDBXReader() = default;
  TDBXReader(const TDBXReader&) = delete;
  TDBXReader& operator=(const TDBXReader&) = delete;

  /// Moves to the next row; false when there is none (the first call moves to the first row).
  virtual bool Next() = 0;
  /// The number of columns.
  virtual int ColumnCount() const = 0;
  /// Name, type, size, required flag and provider flags of the column at ordinal (from 0).
  virtual const TDBXValueType& ValueType(int ordinal) const = 0;
  /// The current row's value of the column at ordinal; TDBXError when out of range.
  virtual TDBXWritableValue& Value(int ordinal) = 0;
  /// For a reader of many rows: the rows at hand, from row first of the block returned to
  /// its end, cells of the columns' wire types; the reader then stands after them (Value is
  /// left as it was until the next Next). Null when the next rows are not at hand that way:
  /// Next then gives the next row, or false at the end.
  virtual const wire::TRowBlock* NextBlock(size_t& first) {
    (void)first;
    return nullptr;
  }

  /// The current row's value of the column with that name (letter case ignored);
  /// TDBXError "Column 'X' not found" when there is none.
  TDBXWritableValue& Value(std::string_view name);
  /// The ordinal of the column with that name (letter case ignored), or -1.
  int GetOrdinal(std::string_view name) const;
  /// The column's name.
  const std::string& ColumnName(int ordinal) const { return ValueType(ordinal).Name; }
  /// The column's declared type.
  TDBXDataType ColumnType(int ordinal) const { return ValueType(ordinal).DataType; }
};

}  // namespace ds

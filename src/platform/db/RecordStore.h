#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/FieldType.h"
#include "platform/db/PodBuffer.h"
#include "platform/db/Variant.h"

namespace ds {

/// Rows stored column by column: one typed vector per column, a null bit per cell, and
/// the characters of each text column in one buffer. About the raw size of the values.
class TRecordStore {
 public:
  /// A store with one column per type.
  explicit TRecordStore(const std::vector<TFieldType>& types);
  /// Number of rows.
  uint32_t RowCount() const { return FRows; }
  /// Number of columns.
  int ColumnCount() const { return static_cast<int>(FColumns.size()); }
  /// Appends a row of nulls; returns its index.
  uint32_t AppendRow();
  /// Appends count rows of nulls at once (room grows geometrically); returns the first's
  /// index.
  uint32_t AppendRows(uint32_t count);
  /// Drops every row from index rows on (the rest of rows appended for a load that failed).
  void TruncateRows(uint32_t rows);
  /// Reserves room for rows.
  void Reserve(uint32_t rows);
  /// Gives back room grown for rows that never came (after a load), when it is more than an
  /// eighth of what is used.
  void ReleaseSlack();

  /// The value of a cell (null variant for null).
  TVariant Get(uint32_t row, int column) const;
  /// Writes a value already of the column's kind (see TField::Coerce).
  void Set(uint32_t row, int column, const TVariant& value);
  /// Copies every cell of a row from another store of the same columns.
  void CopyRow(uint32_t row, const TRecordStore& from, uint32_t fromRow);

  /// The kind of value Get gives for a cell (varNull for a null one), without making it.
  TVarType CellType(uint32_t row, int column) const;
  /// The type the column was made for.
  TFieldType ColumnType(int column) const { return FColumns[static_cast<size_t>(column)].Type; }
  /// Cells read without a variant; each only on a non-null cell of a column of its kind.
  int32_t Int32At(uint32_t row, int column) const { return FColumns[static_cast<size_t>(column)].I32[row]; }
  int64_t Int64At(uint32_t row, int column) const { return FColumns[static_cast<size_t>(column)].I64[row]; }
  double DoubleAt(uint32_t row, int column) const { return FColumns[static_cast<size_t>(column)].F64[row]; }
  bool BoolAt(uint32_t row, int column) const { return FColumns[static_cast<size_t>(column)].B[row] != 0; }
  std::string_view TextAt(uint32_t row, int column) const {
    const TColumn& c = FColumns[static_cast<size_t>(column)];
    return View(c.Chars).substr(c.Start[row], c.Length[row]);
  }
  /// True when a cell holds what the same column's cell of other holds: both null, or the
  /// same value (as SameValue sees the two variants; a NaN never equals itself).
  bool SameCell(uint32_t row, const TRecordStore& other, uint32_t otherRow, int column) const;

  bool IsNull(uint32_t row, int column) const {          ///< null cell
    return (FColumns[static_cast<size_t>(column)].Nulls[row >> 6] >> (row & 63)) & 1;
  }
  void SetNull(uint32_t row, int column);                 ///< makes a cell null
  /// Integer columns.
  void SetInt32(uint32_t row, int column, int32_t value) {
    TColumn& c = FColumns[static_cast<size_t>(column)];
    SetNotNull(c, row);
    c.I32[row] = value;
  }
  /// Largeint columns.
  void SetInt64(uint32_t row, int column, int64_t value) {
    TColumn& c = FColumns[static_cast<size_t>(column)];
    SetNotNull(c, row);
    c.I64[row] = value;
  }
  /// Float and date columns.
  void SetDouble(uint32_t row, int column, double value) {
    TColumn& c = FColumns[static_cast<size_t>(column)];
    SetNotNull(c, row);
    c.F64[row] = value;
  }
  /// Boolean columns.
  void SetBool(uint32_t row, int column, bool value) {
    TColumn& c = FColumns[static_cast<size_t>(column)];
    SetNotNull(c, row);
    c.B[row] = value ? 1 : 0;
  }
  void SetString(uint32_t row, int column, std::string_view value);  ///< text columns

  /// Bytes held by the store.
  size_t MemoryBytes() const;

 private:
  enum class TStorage : uint8_t { I32, I64, F64, Bool, Text };
  struct TColumn {
    TFieldType Type;
    TStorage Storage;
    TPodBuffer<uint64_t> Nulls;  // one bit per row
    TPodBuffer<int32_t> I32;
    TPodBuffer<int64_t> I64;
    TPodBuffer<double> F64;
    TPodBuffer<uint8_t> B;
    TPodBuffer<uint32_t> Start, Length;
    TPodBuffer<char> Chars;
  };
  static void SetNotNull(TColumn& c, uint32_t row) { c.Nulls[row >> 6] &= ~(uint64_t{1} << (row & 63)); }
  std::vector<TColumn> FColumns;
  uint32_t FRows = 0;
};

}  // namespace ds

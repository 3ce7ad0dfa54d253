#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wire/WireValue.h"

namespace ds::wire {

/// The rows of one chunk, typed by the reader's columns, in two buffers that are kept from
/// chunk to chunk: a cell per row and column, and the characters of every text cell. Once
/// the buffers have grown, filling the block allocates nothing (no object per row or cell).
class TRowBlock {
 public:
  /// One cell; which member holds the value follows from its column's type.
  struct TCell {
    union {
      int64_t Int;     ///< Int32, Int64, Boolean
      double Double;   ///< Double, DateTime
      struct {
        uint32_t Offset, Length;
      } Text;          ///< WideString, AnsiString: bytes in the block's text buffer
    };
    bool Null;
  };

  /// Empties the block for rows of columnCount cells, keeping the buffers.
  void Reset(size_t columnCount);
  /// Room for cells cells and textBytes characters, made at once rather than grown into.
  void Reserve(size_t cells, size_t textBytes) {
    FCells.reserve(cells);
    FText.reserve(textBytes);
  }
  /// Cells per row.
  size_t ColumnCount() const { return FColumnCount; }
  /// Complete rows held.
  size_t RowCount() const { return FColumnCount == 0 ? 0 : FCells.size() / FColumnCount; }
  /// A cell of a row.
  const TCell& At(size_t row, size_t column) const { return FCells[row * FColumnCount + column]; }
  /// The characters of a text cell.
  std::string_view Text(const TCell& cell) const { return {FText.data() + cell.Text.Offset, cell.Text.Length}; }

  void AddNull() {
    TCell& cell = FCells.emplace_back();
    cell.Int = 0;
    cell.Null = true;
  }
  void AddInt(int64_t value) {
    TCell& cell = FCells.emplace_back();
    cell.Int = value;
    cell.Null = false;
  }
  void AddDouble(double value) {
    TCell& cell = FCells.emplace_back();
    cell.Double = value;
    cell.Null = false;
  }
  /// Raises EWireProtocolError when the chunk's text outgrows 4 GiB.
  void AddText(std::string_view text);

  /// A cell as a wire value of its column's type.
  TWireValue Value(size_t row, size_t column, const TColumnDesc& desc) const;
  /// Every row as wire values of the columns' types.
  std::vector<TWireRow> ToRows(const std::vector<TColumnDesc>& columns) const;

 private:
  size_t FColumnCount = 0;
  std::vector<TCell> FCells;
  std::string FText;
};

}  // namespace ds::wire

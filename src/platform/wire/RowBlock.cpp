/*
 * Stores a chunk's cells row after row in one flat vector and turns them back into wire values.
 * The characters of the text cells share one string, and each text cell keeps only its offset and
 * length there. Cells carry no type of their own, so Value and ToRows must be given the columns
 * the cells were added for. Reset sets the row width and must come before a chunk's first cell.
 */
#include "platform/wire/RowBlock.h"

#include <limits>

#include "platform/wire/WireErrors.h"

namespace ds::wire {

void TRowBlock::Reset(size_t columnCount) {
  FColumnCount = columnCount;
  FCells.clear();
  FText.clear();
}

void TRowBlock::AddText(std::string_view text) {
  // Offset and Length are 32 bits wide, so the total is tested before a cell is added; a refused
  // text leaves the block unchanged.
  if (FText.size() + text.size() > std::numeric_limits<uint32_t>::max())
    throw EWireProtocolError("Bad message: too much text in one chunk");
  TCell& cell = FCells.emplace_back();
  cell.Text.Offset = static_cast<uint32_t>(FText.size());
  cell.Text.Length = static_cast<uint32_t>(text.size());
  cell.Null = false;
  FText.append(text);
}

TWireValue TRowBlock::Value(size_t row, size_t column, const TColumnDesc& desc) const {
  const TCell& cell = At(row, column);
  if (cell.Null) return TWireValue::Null(desc.Type);
  switch (desc.Type) {
    // The narrowing loses nothing for cells that ReadRowsOnDemand added, since it refuses Int32
    // values out of range.
    case TDataType::Int32: return TWireValue::Int32(static_cast<int32_t>(cell.Int));
    case TDataType::Int64: return TWireValue::Int64(cell.Int);
    case TDataType::Boolean: return TWireValue::Boolean(cell.Int != 0);
    case TDataType::Double: return TWireValue::Double(cell.Double);
    case TDataType::DateTime: return TWireValue::DateTime(cell.Double);
    case TDataType::WideString: return TWireValue::WideString(std::string(Text(cell)));
    case TDataType::AnsiString: return TWireValue::AnsiString(std::string(Text(cell)));
    default: break;
  }
  throw EWireProtocolError(std::string("Bad message: a row block cannot hold ") + DataTypeName(desc.Type));
}

std::vector<TWireRow> TRowBlock::ToRows(const std::vector<TColumnDesc>& columns) const {
  std::vector<TWireRow> rows(RowCount());
  for (size_t r = 0; r < rows.size(); ++r) {
    rows[r].reserve(columns.size());
    for (size_t c = 0; c < columns.size(); ++c) rows[r].push_back(Value(r, c, columns[c]));
  }
  return rows;
}

}  // namespace ds::wire

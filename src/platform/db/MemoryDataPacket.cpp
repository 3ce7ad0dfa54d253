/*
 * Walks rows held in memory with a forward-only cursor and converts cells on request. Next must
 * succeed before a getter is called; each getter goes through Cell, which checks both the row and
 * the column.
 */
#include "platform/db/MemoryDataPacket.h"

#include "platform/sys/Exceptions.h"

namespace ds {

TMemoryDataPacket::TMemoryDataPacket(std::vector<TColumnMeta> columns, std::vector<std::vector<TVariant>> rows)
    : FColumns(std::move(columns)), FRows(std::move(rows)) {}

bool TMemoryDataPacket::Next() {
  if (FNext >= FRows.size()) {
    // FNext is the current row's number from 1, and 0 before the first. With 2 rows it goes 1, 2,
    // then 3, which Cell rejects as past the end.
    FNext = FRows.size() + 1;
    return false;
  }
  ++FNext;
  return true;
}

const TVariant& TMemoryDataPacket::Cell(int column) const {
  if (FNext == 0 || FNext > FRows.size()) throw EDatabaseError("No current row");
  const auto& row = FRows[FNext - 1];
  if (column < 0 || static_cast<size_t>(column) >= row.size()) throw EDatabaseError("Column index out of range");
  return row[static_cast<size_t>(column)];
}

bool TMemoryDataPacket::IsNull(int column) { return Cell(column).IsEmptyOrNull(); }
int32_t TMemoryDataPacket::GetInt32(int column) { return Cell(column).AsInteger(); }
int64_t TMemoryDataPacket::GetInt64(int column) { return Cell(column).AsInt64(); }
double TMemoryDataPacket::GetDouble(int column) { return Cell(column).AsFloat(); }
bool TMemoryDataPacket::GetBoolean(int column) { return Cell(column).AsBoolean(); }
std::string_view TMemoryDataPacket::GetString(int column) {
  // The returned view points into FText, so it holds only until the next GetString call.
  FText = Cell(column).AsString();
  return FText;
}
TDateTime TMemoryDataPacket::GetDateTime(int column) { return Cell(column).AsDateTime(); }

}  // namespace ds

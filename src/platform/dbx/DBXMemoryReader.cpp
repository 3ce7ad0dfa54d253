/*
 * Serves rows from memory: AddRow appends a null row to fill, and Next moves the stored rows one
 * by one into FCurrent, which Value reads. Before the first Next and after the last row FCurrent
 * is a row of nulls.
 */
#include "DBXMemoryReader.h"

#include <string>

#include "platform/sys/Exceptions.h"

namespace ds {

namespace {
std::vector<TDBXWritableValue> NullRow(const std::vector<TDBXValueType>& columns) {
  std::vector<TDBXWritableValue> row;
  row.reserve(columns.size());
  for (const auto& column : columns) row.emplace_back(column);
  return row;
}
}  // namespace

TDBXMemoryReader::TDBXMemoryReader(std::vector<TDBXValueType> columns) : FColumns(std::move(columns)) {
  for (size_t i = 0; i < FColumns.size(); ++i) FColumns[i].Ordinal = static_cast<int32_t>(i);
  FCurrent = NullRow(FColumns);
}

std::vector<TDBXWritableValue>& TDBXMemoryReader::AddRow() {
  FRows.push_back(NullRow(FColumns));
  // The reference holds only until the next AddRow, which may reallocate FRows.
  return FRows.back();
}

bool TDBXMemoryReader::Next() {
  // FNext stays put at the end, so a row added later is still found by another Next.
  if (FNext >= FRows.size()) {
    FCurrent = NullRow(FColumns);
    return false;
  }
  // Forward only: a row read becomes the current one and is not kept twice.
  FCurrent = std::move(FRows[FNext++]);
  return true;
}

void TDBXMemoryReader::CheckOrdinal(int ordinal) const {
  if (ordinal < 0 || ordinal >= ColumnCount())
    throw TDBXError("Column ordinal " + std::to_string(ordinal) + " is out of range (" +
                    std::to_string(ColumnCount()) + " columns)");
}

const TDBXValueType& TDBXMemoryReader::ValueType(int ordinal) const {
  CheckOrdinal(ordinal);
  return FColumns[static_cast<size_t>(ordinal)];
}

TDBXWritableValue& TDBXMemoryReader::Value(int ordinal) {
  CheckOrdinal(ordinal);
  return FCurrent[static_cast<size_t>(ordinal)];
}

}  // namespace ds

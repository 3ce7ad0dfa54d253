/*
 * Converts a JSON array of row arrays into wire rows or a row block, in document order. The
 * readers share CheckRowCells, which takes each row's cell count from the context's budget, so the
 * limit spans all the rows read with one context.
 */
#include "platform/wire/ReaderRows.h"

#include <algorithm>

#include "platform/wire/CellTyping.h"
#include "platform/wire/MessageFields.h"

namespace ds::wire {
namespace {

void CheckRowCells(const TJson& r, TDecodeContext& context) {
  if (!r.IsArray()) Bad("a row must be an array");
  if (r.Size() > kMaxColumns) Bad("a row has too many cells");
  // Comparing first keeps the subtraction from passing zero: with 10 left, a row of 12 is refused
  // and a row of 10 leaves 0.
  if (r.Size() > context.CellBudget) Bad("too many row cells in one message");
  context.CellBudget -= r.Size();
}

}  // namespace

std::vector<TWireRow> GenericRows(const TJson& rows, TDecodeContext& context) {
  std::vector<TWireRow> out;
  out.reserve(rows.Size());
  for (const TJson& r : rows.GetArray()) {
    CheckRowCells(r, context);
    TWireRow row;
    row.reserve(r.Size());
    for (const TJson& c : r.GetArray()) row.push_back(GenericCell(c));
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<TWireRow> TypedRows(const TJson& rows, const std::vector<TColumnDesc>& columns,
                                TDecodeContext& context) {
  std::vector<TWireRow> out;
  out.reserve(rows.Size());
  for (const TJson& r : rows.GetArray()) {
    CheckRowCells(r, context);
    // Must come before the cell loop, which indexes columns by the cell's position.
    if (r.Size() != columns.size()) Bad("row length differs from the column count");
    TWireRow row;
    row.reserve(r.Size());
    for (rapidjson::SizeType i = 0; i < r.Size(); ++i) row.push_back(TypedCell(r[i], columns[i]));
    out.push_back(std::move(row));
  }
  return out;
}

void TypedRowsInto(const TJson& rows, const std::vector<TColumnDesc>& columns, TRowBlock& block,
                   TDecodeContext& context) {
  // The reset comes before any row is checked, so after an exception the block's former rows must
  // not be relied on.
  block.Reset(columns.size());
  for (const TJson& r : rows.GetArray()) {
    CheckRowCells(r, context);
    if (r.Size() != columns.size()) Bad("row length differs from the column count");
    for (rapidjson::SizeType i = 0; i < r.Size(); ++i) BlockCell(r[i], columns[i], block);
  }
}

// An empty column list gives true.
bool BlockHolds(const std::vector<TColumnDesc>& columns) {
  return std::none_of(columns.begin(), columns.end(),
                      [](const TColumnDesc& c) { return c.Type == TDataType::JSONValue; });
}

}  // namespace ds::wire

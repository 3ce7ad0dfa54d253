/*
 * Reads a JSON array of rows cell by cell into a row block, led by the column types. Cell first
 * tries TypedCell, which covers the common case with a single typed read, and looks at the JSON
 * kind only when that fails, to tell a null from a fault. Faults raise EWireProtocolError through
 * Bad; a non-null cell of a json column throws TNotFastShape so that the caller can use the
 * general decoder. Either exception can leave part of a row in the block, so the caller must then
 * reset or drop it.
 */
#include "platform/wire/RowsOnDemand.h"

#include <limits>

#include "platform/wire/WireErrors.h"
#include "platform/wire/WireLimits.h"

namespace ds::wire::rowsjson {

void Bad(const std::string& what) { throw EWireProtocolError("Bad message: " + what); }

void Check(simdjson::error_code error) {
  if (error) Bad(std::string("invalid JSON: ") + simdjson::error_message(error));
}

namespace {

[[noreturn]] void Mismatch(const TColumnDesc& column) {
  Bad("cell of column '" + column.Name + "' is not of type " + DataTypeName(column.Type));
}

// The usual cell, of its column's type, read at once; false (nothing read) for anything else.
bool TypedCell(od::value& cell, const TColumnDesc& column, TRowBlock& block) {
  switch (column.Type) {
    case TDataType::Int32: {
      int64_t n;
      // The number is read as 64 bits and then bounded, so 2147483648 is refused rather than
      // wrapped to a negative value.
      if (cell.get_int64().get(n) || n < std::numeric_limits<int32_t>::min() ||
          n > std::numeric_limits<int32_t>::max())
        return false;
      block.AddInt(n);
      return true;
    }
    case TDataType::Int64: {
      int64_t n;
      if (cell.get_int64().get(n)) return false;
      block.AddInt(n);
      return true;
    }
    case TDataType::Double:
    case TDataType::DateTime: {
      double d;
      // A number without a fraction is accepted too: 3 is stored as 3.0.
      if (cell.get_double().get(d)) return false;
      block.AddDouble(d);
      return true;
    }
    case TDataType::Boolean: {
      bool b;
      if (cell.get_bool().get(b)) return false;
      block.AddInt(b ? 1 : 0);
      return true;
    }
    case TDataType::WideString:
    case TDataType::AnsiString: {
      std::string_view text;
      const simdjson::error_code error = cell.get_string().get(text);
      if (error == simdjson::INCORRECT_TYPE) return false;  // not a string: nothing read
      // A string that is itself broken, such as one with a bad escape, is a fault on any path, so
      // it raises here without a second read.
      Check(error);
      // The view points into the parser's own buffer, which the next parse reuses; AddText copies
      // the characters.
      block.AddText(text);
      return true;
    }
    default: return false;
  }
}

// Any cell: null, the usual cell, or the error that says what is wrong with it. A failed
// typed read above leaves the cell unread, so this one sees it whole.
void Cell(od::value cell, const TColumnDesc& column, TRowBlock& block) {
  if (TypedCell(cell, column, block)) return;
  const od::json_type kind = Get(cell.type());
  if (kind == od::json_type::null) {
    // The kind is judged from the first character alone; is_null checks the whole word and moves
    // past it.
    Check(cell.is_null().error());
    return block.AddNull();
  }
  if (kind == od::json_type::array || kind == od::json_type::object) Bad("a row cell must be a scalar");
  switch (column.Type) {
    case TDataType::Int32: {
      if (kind != od::json_type::number) Mismatch(column);
      int64_t n;
      // A number can still fail here: 1.5 and 2147483648 are both reported as a type mismatch.
      if (cell.get_int64().get(n) || n < std::numeric_limits<int32_t>::min() ||
          n > std::numeric_limits<int32_t>::max())
        Mismatch(column);
      return block.AddInt(n);
    }
    case TDataType::Int64: {
      if (kind != od::json_type::number) Mismatch(column);
      int64_t n;
      if (cell.get_int64().get(n)) Mismatch(column);
      return block.AddInt(n);
    }
    case TDataType::Double:
    case TDataType::DateTime:
      if (kind != od::json_type::number) Mismatch(column);
      return block.AddDouble(Get(cell.get_double()));
    case TDataType::Boolean:
      if (kind != od::json_type::boolean) Mismatch(column);
      return block.AddInt(Get(cell.get_bool()) ? 1 : 0);
    case TDataType::WideString:
    case TDataType::AnsiString:
      if (kind != od::json_type::string) Mismatch(column);
      return block.AddText(Get(cell.get_string()));
    // Nulls were handled before the switch, so a json column that holds only nulls stays on the
    // fast path.
    case TDataType::JSONValue:
      // JSON texts in cells are rare: the general decoder parses and bounds them.
      throw TNotFastShape{};
    case TDataType::Reader:
    case TDataType::Callback: break;
  }
  // Reader and Callback columns come here with any scalar but null.
  Mismatch(column);
}

}  // namespace

// The budget belongs to the caller and is counted down across calls, so several readers in one
// result share a single limit.
void ReadRowsOnDemand(od::array rows, const std::vector<TColumnDesc>& columns, TRowBlock& block, size_t& budget) {
  for (auto element : rows) {
    od::value rowValue = Get(std::move(element));
    if (Get(rowValue.type()) != od::json_type::array) Bad("a row must be an array");
    od::array row = Get(rowValue.get_array());
    size_t cells = 0;
    for (auto cellElement : row) {
      od::value cell = Get(std::move(cellElement));
      // This test must come before columns[cells] is used, as a longer row would index past the
      // last column.
      if (cells >= columns.size()) {
        if (cells >= kMaxColumns) Bad("a row has too many cells");
        Bad("row length differs from the column count");
      }
      if (budget == 0) Bad("too many row cells in one message");
      --budget;
      Cell(cell, columns[cells], block);
      ++cells;
    }
    // The block finds a cell by row times width plus column, so a short row would shift the ones
    // after it: with 3 columns, a row of 2 cells would take the next row's first cell as its
    // third.
    if (cells != columns.size()) Bad("row length differs from the column count");
  }
}

}  // namespace ds::wire::rowsjson

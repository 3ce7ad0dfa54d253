/*
 * Turns the JSON cells of a row into typed values, along two routes. When the columns are not
 * known yet, GenericCell types a cell by its JSON kind alone and TypeCell later converts that
 * value to the column's type. When they are known, TypedCell or BlockCell checks the JSON against
 * the column and delivers in one step. No state is kept between calls, and a cell that does not
 * fit goes to Bad, which does not return.
 */
#include "platform/wire/CellTyping.h"

#include <limits>

#include "platform/wire/JSONValueText.h"
#include "platform/wire/MessageFields.h"

namespace ds::wire {

TWireValue GenericCell(const TJson& v) {
  if (v.IsNull()) return TWireValue::Null(TDataType::WideString);
  if (v.IsBool()) return TWireValue::Boolean(v.GetBool());
  // Must come before the IsNumber test, which whole numbers pass too: 3 becomes Int64, while 2.5,
  // or a whole number outside the 64-bit range, goes on to Double.
  if (v.IsInt64()) return TWireValue::Int64(v.GetInt64());
  if (v.IsNumber()) return TWireValue::Double(v.GetDouble());
  if (v.IsString()) return TWireValue::WideString(std::string(v.GetString(), v.GetStringLength()));
  Bad("a row cell must be a scalar");
}

TWireValue TypeCell(TWireValue cell, const TColumnDesc& column) {
  // The generic null was typed WideString for want of a column; here it takes the real type.
  if (cell.IsNull()) return TWireValue::Null(column.Type);
  const TDataType from = cell.Type();
  // Declared to return a value, though Bad never comes back, so that it can stand as a branch of
  // the conditional expressions below.
  auto mismatch = [&]() -> TWireValue {
    Bad("cell of column '" + column.Name + "' is not of type " + DataTypeName(column.Type));
  };
  switch (column.Type) {
    case TDataType::Int32:
      // The type is tested first, so AsInt64 is read only from an Int64 cell. The range is tested
      // before the cast: 2147483647 passes, 2147483648 is refused instead of wrapping.
      if (from != TDataType::Int64 || cell.AsInt64() < std::numeric_limits<int32_t>::min() ||
          cell.AsInt64() > std::numeric_limits<int32_t>::max())
        return mismatch();
      return TWireValue::Int32(static_cast<int32_t>(cell.AsInt64()));
    case TDataType::Int64:
      return from == TDataType::Int64 ? std::move(cell) : mismatch();
    case TDataType::Double:
    case TDataType::DateTime: {
      double d;
      // GenericCell makes 5 an Int64 even in a column of doubles, so whole numbers are widened
      // here; without this they would be refused.
      if (from == TDataType::Int64) d = static_cast<double>(cell.AsInt64());
      else if (from == TDataType::Double) d = cell.AsDouble();
      else return mismatch();
      return column.Type == TDataType::Double ? TWireValue::Double(d) : TWireValue::DateTime(d);
    }
    case TDataType::Boolean:
      return from == TDataType::Boolean ? std::move(cell) : mismatch();
    case TDataType::WideString:
      return from == TDataType::WideString ? std::move(cell) : mismatch();
    // Generic strings are WideString whatever their column, so that is the type to expect here and
    // for JSONValue.
    case TDataType::AnsiString:
      return from == TDataType::WideString ? TWireValue::AnsiString(cell.AsString()) : mismatch();
    case TDataType::JSONValue:
      return from == TDataType::WideString ? JSONTextValue(cell.AsString()) : mismatch();
    case TDataType::Reader:
    case TDataType::Callback:
      return mismatch();
  }
  return mismatch();
}

TWireValue TypedCell(const TJson& v, const TColumnDesc& column) {
  if (v.IsNull()) return TWireValue::Null(column.Type);
  switch (column.Type) {
    case TDataType::Int32:
      if (v.IsInt()) return TWireValue::Int32(v.GetInt());
      break;
    case TDataType::Int64:
      if (v.IsInt64()) return TWireValue::Int64(v.GetInt64());
      break;
    case TDataType::Double:
      if (v.IsNumber()) return TWireValue::Double(v.GetDouble());
      break;
    case TDataType::DateTime:
      if (v.IsNumber()) return TWireValue::DateTime(v.GetDouble());
      break;
    case TDataType::Boolean:
      if (v.IsBool()) return TWireValue::Boolean(v.GetBool());
      break;
    case TDataType::WideString:
      if (v.IsString()) return TWireValue::WideString(std::string(v.GetString(), v.GetStringLength()));
      break;
    case TDataType::AnsiString:
      if (v.IsString()) return TWireValue::AnsiString(std::string(v.GetString(), v.GetStringLength()));
      break;
    case TDataType::JSONValue:
      if (v.IsString()) return JSONTextValue(std::string(v.GetString(), v.GetStringLength()));
      break;
    case TDataType::Reader:
    case TDataType::Callback: break;
  }
  // Reached by every cell that failed its column's test; an array or object gets the same message
  // as in GenericCell, a scalar the one naming the column.
  if (!v.IsNull() && (v.IsArray() || v.IsObject())) Bad("a row cell must be a scalar");
  Bad("cell of column '" + column.Name + "' is not of type " + DataTypeName(column.Type));
}

void BlockCell(const TJson& v, const TColumnDesc& column, TRowBlock& block) {
  if (v.IsNull()) return block.AddNull();
  switch (column.Type) {
    case TDataType::Int32:
      // AddInt also takes 64-bit values, so this test is what holds an Int32 column to its range.
      if (v.IsInt()) return block.AddInt(v.GetInt());
      break;
    case TDataType::Int64:
      if (v.IsInt64()) return block.AddInt(v.GetInt64());
      break;
    case TDataType::Double:
    case TDataType::DateTime:
      if (v.IsNumber()) return block.AddDouble(v.GetDouble());
      break;
    case TDataType::Boolean:
      if (v.IsBool()) return block.AddInt(v.GetBool() ? 1 : 0);
      break;
    case TDataType::WideString:
    case TDataType::AnsiString:
      if (v.IsString()) return block.AddText(std::string_view(v.GetString(), v.GetStringLength()));
      break;
    default: break;  // a block holds no json cells: ReadReader does not ask for one then
  }
  if (v.IsArray() || v.IsObject()) Bad("a row cell must be a scalar");
  Bad("cell of column '" + column.Name + "' is not of type " + DataTypeName(column.Type));
}

}  // namespace ds::wire

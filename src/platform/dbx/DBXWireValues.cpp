/*
 * Translates values and their descriptions between the driver's types and the wire's. Outgoing
 * values pass through ToWireValue or ToWireArgument, which refuse what cannot travel before a
 * message is built around it; a table is read to its end and sent inline. Incoming values enter
 * through AssignWireValue, which checks the declared type and wraps server rows in a
 * TDBXStreamReader. That reader then fills its row values through AssignCell or AssignBlockCell,
 * depending on how the chunk was decoded. ANSI text travels as UTF-8 and is converted at this
 * boundary in both directions.
 */
#include "DBXWireValues.h"

#include <string>

#include "platform/sys/AnsiCodePage.h"
#include "platform/dbx/DBXReader.h"
#include "platform/dbx/DBXStreamReader.h"
#include "platform/sys/Exceptions.h"
#include "platform/wire/MessageCodec.h"
#include "platform/wire/WireErrors.h"
#include "platform/wire/WireLimits.h"

namespace ds {

namespace {

bool IsAscii(std::string_view text) {
  // The cast matters where char is signed: byte 0xC3 would read as -61 there and pass for ASCII.
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// ASCII bytes are the same in UTF-8 and in the ANSI code page, so plain text skips the conversion.
// An "é" arrives as the bytes C3 A9, fails the ASCII test and goes through Utf8ToAnsi.
void SetAnsiFromUtf8(TDBXWritableValue& target, std::string_view utf8) {
  if (IsAscii(utf8)) {
    target.SetAnsiString(utf8);
  } else {
    target.SetAnsiString(Utf8ToAnsi(utf8));
  }
}

std::string AnsiToWire(const std::string& ansi) { return IsAscii(ansi) ? ansi : AnsiToUtf8(ansi); }

// Reads on from the reader's current position until Next returns false, holding all those rows in
// memory. The source reader is used up afterwards.
wire::TWireValue ReaderToWire(TDBXReader& reader) {
  auto wireReader = std::make_shared<wire::TWireReader>();
  const int columns = reader.ColumnCount();
  // Columns are described before a row is read, so a column that cannot travel raises while the
  // reader still stands where it was. Callback columns are refused here too, which is why the
  // cells below can pass 0 as the callback id.
  for (int i = 0; i < columns; ++i) wireReader->Columns.push_back(ToWireColumn(reader.ValueType(i)));
  while (reader.Next()) {
    wire::TWireRow row;
    row.reserve(static_cast<size_t>(columns));
    for (int i = 0; i < columns; ++i) row.push_back(ToWireValue(reader.Value(i), 0));
    wireReader->Rows.push_back(std::move(row));
  }
  // Id 0 with Eof set marks the rows as complete: a TDBXStreamReader built over them neither
  // fetches a further chunk nor asks for a close.
  wireReader->Id = 0;
  wireReader->Eof = true;
  return wire::TWireValue::Reader(std::move(wireReader));
}

// True when value nests deeper than limit levels of arrays and objects.
bool DeeperThan(const TJSONValue& value, int limit) {
  // A scalar adds no level. For [[1]] and limit 1, the outer array passes, the inner one is met
  // with limit 0 and the answer is true; with limit 2 the number is reached and the answer is
  // false. Stopping at the limit also bounds the recursion, however deep the tree is.
  if (!value.Is<TJSONArray>() && !value.Is<TJSONObject>()) return false;
  if (limit <= 0) return true;
  if (const auto* array = value.As<TJSONArray>()) {
    for (int i = 0; i < array->Size(); ++i)
      if (DeeperThan(*array->Get(i), limit - 1)) return true;
  } else {
    const auto* object = value.As<TJSONObject>();
    for (int i = 0; i < object->Size(); ++i)
      if (DeeperThan(*object->Get(i)->JsonValue(), limit - 1)) return true;
  }
  return false;
}

// JSON text set as such goes out as it is, shared rather than copied; only its nesting is
// checked, as a tree's is, unless this library wrote it (a delta: one value, a few levels).
wire::TWireValue JSONTextToWire(const TDBXWritableValue& value) {
  if (value.JSONTextWrittenHere()) return wire::TWireValue::WrittenJSONText(value.SharedJSONText(), true);
  const std::string& text = *value.JSONText();
  const wire::TJSONTextShape shape = wire::ScanJSONText(text, wire::kMaxJSONDepth);
  // A negative depth means the scan found no valid JSON, so it must be told apart before the depth
  // is compared with the limit.
  if (shape.Depth < 0) throw TDBXError("The JSON text of the value is not valid JSON");
  if (shape.Depth > wire::kMaxJSONDepth)
    throw wire::EWireProtocolError("A JSON value nested deeper than " + std::to_string(wire::kMaxJSONDepth) +
                                   " levels cannot be sent");
  return wire::TWireValue::WrittenJSONText(value.SharedJSONText(), shape.StandsAlone);
}

}  // namespace

// Exactly kMaxJSONDepth levels still pass. The exception type matters: when it leaves a callback
// handler, TDBXSession::Execute answers the server with a callback error and the session goes on.
void CheckSendableJSON(const TJSONValue& value) {
  if (DeeperThan(value, wire::kMaxJSONDepth))
    throw wire::EWireProtocolError("A JSON value nested deeper than " + std::to_string(wire::kMaxJSONDepth) +
                                   " levels cannot be sent");
}

TDBXDataType FromWireType(wire::TDataType type) {
  switch (type) {
    case wire::TDataType::Int32: return TDBXDataType::Int32;
    case wire::TDataType::Int64: return TDBXDataType::Int64;
    case wire::TDataType::Double: return TDBXDataType::Double;
    case wire::TDataType::Boolean: return TDBXDataType::Boolean;
    case wire::TDataType::WideString: return TDBXDataType::WideString;
    case wire::TDataType::AnsiString: return TDBXDataType::AnsiString;
    case wire::TDataType::DateTime: return TDBXDataType::DateTime;
    case wire::TDataType::JSONValue: return TDBXDataType::JsonValue;
    case wire::TDataType::Reader: return TDBXDataType::Table;
    case wire::TDataType::Callback: return TDBXDataType::Callback;
  }
  // A type outside the list becomes Unknown instead of raising; ToWireType, the other way round,
  // raises, since Unknown has no counterpart on the wire.
  return TDBXDataType::Unknown;
}

wire::TDataType ToWireType(TDBXDataType type) {
  switch (type) {
    case TDBXDataType::Int32: return wire::TDataType::Int32;
    case TDBXDataType::Int64: return wire::TDataType::Int64;
    case TDBXDataType::Double: return wire::TDataType::Double;
    case TDBXDataType::Boolean: return wire::TDataType::Boolean;
    case TDBXDataType::WideString: return wire::TDataType::WideString;
    case TDBXDataType::AnsiString: return wire::TDataType::AnsiString;
    case TDBXDataType::DateTime: return wire::TDataType::DateTime;
    case TDBXDataType::JsonValue: return wire::TDataType::JSONValue;
    case TDBXDataType::Table: return wire::TDataType::Reader;
    case TDBXDataType::Callback: return wire::TDataType::Callback;
    case TDBXDataType::Unknown: break;
  }
  throw TDBXError("A value of unknown type cannot be sent");
}

TDBXParameterDirection FromWireDirection(wire::TParamDirection direction) {
  switch (direction) {
    case wire::TParamDirection::In: return TDBXParameterDirection::Input;
    case wire::TParamDirection::Out: return TDBXParameterDirection::Output;
    case wire::TParamDirection::InOut: return TDBXParameterDirection::InOut;
    case wire::TParamDirection::Return: return TDBXParameterDirection::ReturnValue;
  }
  return TDBXParameterDirection::Unknown;
}

TDBXValueType FromWireParam(const wire::TParamDesc& param) {
  TDBXValueType type;
  type.Name = param.Name;
  type.DataType = FromWireType(param.Type);
  type.ParameterDirection = FromWireDirection(param.Direction);
  type.Ordinal = param.Ordinal;
  return type;
}

// The ordinal is the column's place in the list, given by the caller. Precision and Scale keep
// their default of 0, as nothing is read for them here.
TDBXValueType FromWireColumn(const wire::TColumnDesc& column, int ordinal) {
  TDBXValueType type;
  type.Name = column.Name;
  type.DataType = FromWireType(column.Type);
  type.ParameterDirection = TDBXParameterDirection::Unknown;
  type.Ordinal = ordinal;
  type.Size = column.Size;
  type.Nullable = !column.Required;
  type.ProviderFlags = static_cast<uint32_t>(column.ProviderFlags);
  return type;
}

// Table and Callback are refused because AssignCell and AssignBlockCell have no case for them in a
// row. Required is the inverse of Nullable, mirrored in FromWireColumn.
wire::TColumnDesc ToWireColumn(const TDBXValueType& column) {
  if (column.DataType == TDBXDataType::Table || column.DataType == TDBXDataType::Callback)
    throw TDBXError("Column " + column.Name + ": a reader column cannot hold a " +
                    std::string(DataTypeName(column.DataType)));
  if (!IsValidUtf8(column.Name)) throw TDBXError("A column name is not valid UTF-8 and cannot be sent");
  wire::TColumnDesc desc;
  desc.Name = column.Name;
  desc.Type = ToWireType(column.DataType);
  desc.Size = column.Size;
  desc.Required = !column.Nullable;
  desc.ProviderFlags = static_cast<int32_t>(column.ProviderFlags);
  return desc;
}

wire::TWireValue ToWireValue(TDBXWritableValue& value, int64_t callbackId) {
  const TDBXDataType type = value.DataType();
  // Handled before the general null test, because a callback's presence is judged by its object.
  // Only the id chosen by the caller travels, never the object itself.
  if (type == TDBXDataType::Callback) {
    if (!value.GetCallbackValue()) return wire::TWireValue::Null(wire::TDataType::Callback);
    return wire::TWireValue::Callback(callbackId);
  }
  // A null still carries its type, so a receiver can check it against the declaration. JsonValue
  // is left out of this test and goes to its own case below.
  if (value.IsNull() && type != TDBXDataType::JsonValue) return wire::TWireValue::Null(ToWireType(type));
  switch (type) {
    case TDBXDataType::Int32: return wire::TWireValue::Int32(value.GetInt32());
    case TDBXDataType::Int64: return wire::TWireValue::Int64(value.GetInt64());
    case TDBXDataType::Double: return wire::TWireValue::Double(value.GetDouble());
    case TDBXDataType::Boolean: return wire::TWireValue::Boolean(value.GetBoolean());
    case TDBXDataType::WideString:
      // The server drops a session that sends malformed text; refuse it here instead.
      if (!IsValidUtf8(value.GetWideString()))
        throw TDBXError(value.ValueType().Name + ": the text is not valid UTF-8 and cannot be sent");
      return wire::TWireValue::WideString(value.GetWideString());
    case TDBXDataType::AnsiString: return wire::TWireValue::AnsiString(AnsiToWire(value.GetAnsiString()));
    case TDBXDataType::DateTime: return wire::TWireValue::DateTime(value.AsDateTime());
    case TDBXDataType::JsonValue: {
      if (value.JSONText()) return JSONTextToWire(value);
      const TJSONValue& json = *value.GetJSONValue();
      CheckSendableJSON(json);
      // The message gets its own copy of the tree, so it does not depend on value afterwards.
      // ToWireArgument avoids this copy.
      return wire::TWireValue::JSON(json.Clone());
    }
    case TDBXDataType::Table: {
      // Sending a table consumes it: ReaderToWire advances this very reader to its end.
      TOwnedOrBorrowed<TDBXReader> reader = value.GetDBXReader(true);
      return ReaderToWire(*reader);
    }
    default: break;
  }
  throw TDBXError("A value of type " + std::string(DataTypeName(type)) + " cannot be sent");
}

// The cell's own wire type picks the setter; the target's declared type is not compared here.
// AssignWireValue does that before it calls this.
void AssignCell(TDBXWritableValue& target, const wire::TWireValue& cell) {
  if (cell.IsNull()) {
    target.SetNull();
    return;
  }
  switch (cell.Type()) {
    case wire::TDataType::Int32: target.SetInt32(cell.AsInt32()); return;
    case wire::TDataType::Int64: target.SetInt64(cell.AsInt64()); return;
    case wire::TDataType::Double: target.SetDouble(cell.AsDouble()); return;
    case wire::TDataType::Boolean: target.SetBoolean(cell.AsBoolean()); return;
    case wire::TDataType::WideString: target.SetWideString(cell.AsString()); return;
    case wire::TDataType::AnsiString: SetAnsiFromUtf8(target, cell.AsString()); return;
    case wire::TDataType::DateTime: target.SetDateTime(cell.AsDateTime()); return;
    // The cell is const and stays whole, so its tree is cloned rather than taken.
    case wire::TDataType::JSONValue: target.SetJSONValue(cell.AsJSON().Clone()); return;
    default: break;
  }
  throw TDBXError("A reader cell cannot hold a value of wire type " +
                  std::string(wire::DataTypeName(cell.Type())));
}

// For arguments of a request: a JSON tree is passed without the Clone that ToWireValue makes, so
// value must stay alive and unchanged until the request has been sent. Everything else falls
// through to ToWireValue.
wire::TWireValue ToWireArgument(TDBXWritableValue& value, int64_t callbackId) {
  if (value.JSONText()) return JSONTextToWire(value);
  if (value.DataType() == TDBXDataType::JsonValue && !value.IsNull() && value.GetJSONValue()) {
    const TJSONValue& json = *value.GetJSONValue();
    CheckSendableJSON(json);
    return wire::TWireValue::JSONView(json);
  }
  return ToWireValue(value, callbackId);
}

// The type must be that of the block's column, since it decides which field of the cell is read:
// Int serves both integer types and booleans, Double serves doubles and date-times, and strings
// are looked up in the block's text.
void AssignBlockCell(TDBXWritableValue& target, const wire::TRowBlock& block, size_t row, size_t column,
                     wire::TDataType type) {
  const wire::TRowBlock::TCell& cell = block.At(row, column);
  if (cell.Null) {
    target.SetNull();
    return;
  }
  switch (type) {
    case wire::TDataType::Int32: target.SetInt32(static_cast<int32_t>(cell.Int)); return;
    case wire::TDataType::Int64: target.SetInt64(cell.Int); return;
    case wire::TDataType::Double: target.SetDouble(cell.Double); return;
    case wire::TDataType::Boolean: target.SetBoolean(cell.Int != 0); return;
    case wire::TDataType::WideString: target.SetWideString(block.Text(cell)); return;
    case wire::TDataType::AnsiString: SetAnsiFromUtf8(target, block.Text(cell)); return;
    case wire::TDataType::DateTime: target.SetDateTime(cell.Double); return;
    default: break;
  }
  throw TDBXError("A reader cell cannot hold a value of wire type " + std::string(wire::DataTypeName(type)));
}

void AssignWireValue(TDBXWritableValue& target, wire::TWireValue&& source,
                     const std::weak_ptr<TDBXSession>& session) {
  const TDBXDataType type = FromWireType(source.Type());
  // Checked before null, so even a null of the wrong type raises. Types must match exactly: an
  // Int32 is refused for a target declared Int64, with no widening. A target of type Unknown
  // accepts whatever type arrives.
  if (target.DataType() != TDBXDataType::Unknown && target.DataType() != type)
    throw TDBXError("The server sent a " + std::string(DataTypeName(type)) + " value for " +
                    target.ValueType().Name + ", declared " + std::string(DataTypeName(target.DataType())));
  if (source.IsNull()) {
    target.SetNull();
    return;
  }
  switch (source.Type()) {
    // The tree is moved out instead of cloned, which is possible because source is given up by the
    // caller.
    case wire::TDataType::JSONValue: target.SetJSONValue(source.TakeJSON()); return;
    case wire::TDataType::Reader: {
      // Let go of the message's share, so the reader can take the rows instead of copying.
      std::shared_ptr<wire::TWireReader> reader = source.AsReader();
      // With source still holding its share the count would be at least 2, and TDBXStreamReader
      // moves the rows out only at a count of 1.
      source = wire::TWireValue();
      // The session is held weakly: an open reader does not keep the connection alive, and asking
      // it for a further chunk raises once the session is gone. With more rows to come, the
      // constructor already asks for the next chunk.
      target.SetDBXReader(std::make_unique<TDBXStreamReader>(std::move(reader), session));
      return;
    }
    case wire::TDataType::Callback:
      throw TDBXError("The server cannot send a callback back to the client");
    default: AssignCell(target, source); return;
  }
}

}  // namespace ds

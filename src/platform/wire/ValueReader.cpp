/*
 * Turns parsed JSON into typed wire values, refusing through Bad whatever does not fit the
 * declared type. ReadOrdinalValues walks an array of values and hands each plain payload to
 * ReadPayload, which goes on to ReadReader for a nested result set. The decode context passed
 * along decides whether long strings are moved, embedded text is left in the message's memory, and
 * rows go into blocks.
 */
#include "platform/wire/ValueReader.h"

#include <limits>

#include "platform/wire/JSONValueText.h"
#include "platform/wire/MessageFields.h"
#include "platform/wire/ReaderRows.h"

namespace ds::wire {
namespace {

// The characters of a string value, moved out of the message when it is a long one.
std::string TakeString(const TJson& v, TDecodeContext& context) {
  // A long string is recognised by address: the JSON value points into one of the listed strings,
  // so moving that string saves a copy. Read such a value only once, because its characters then
  // belong to the result. A string not found in the list is copied.
  if (context.LongStrings && v.GetStringLength() >= kLongString)
    for (std::string& text : *context.LongStrings)
      if (text.data() == v.GetString()) return std::move(text);
  return std::string(v.GetString(), v.GetStringLength());
}

// An embedded value's text (checked by the parse), left where it lies when it is most of a
// message with memory of its own (which then stays as long as the value), else copied.
TWireValue EmbeddedValue(const TJson& v, const TDecodeContext& context) {
  const std::string_view text(v.GetString(), v.GetStringLength());
  // With a message of 1000 bytes, a text of 500 stays in place and one of 499 is copied, so a
  // small value does not keep a large message alive.
  if (context.Memory && *context.Memory && text.size() >= context.MessageSize / 2)
    return TWireValue::JSONTextIn(*context.Memory, text);
  return TWireValue::JSONText(std::string(text));
}

std::vector<TColumnDesc> ReadColumns(const TJson& cols) {
  if (cols.Size() == 0 || cols.Size() > kMaxColumns)
    Bad("a reader needs 1 to " + std::to_string(kMaxColumns) + " columns");
  std::vector<TColumnDesc> out;
  out.reserve(cols.Size());
  for (const TJson& c : cols.GetArray()) {
    if (!c.IsObject()) Bad("a column must be an object");
    TColumnDesc d;
    d.Name = GetString(c, "name", kMaxNameLength);
    const auto type = DataTypeFromName(GetString(c, "type", 16));
    // Readers and callbacks are refused as column types, so result sets cannot nest.
    if (!type || *type == TDataType::Reader || *type == TDataType::Callback) Bad("bad column type");
    d.Type = *type;
    d.Size = GetIntIn(c, "size", 0, std::numeric_limits<int32_t>::max());
    d.Required = GetBool(c, "required");
    d.ProviderFlags = GetIntIn(c, "flags", 0, 0xFFFF);
    out.push_back(std::move(d));
  }
  return out;
}

std::shared_ptr<TWireReader> ReadReader(const TJson& v, TDecodeContext& context) {
  if (!v.IsObject()) Bad("a reader must be an object");
  auto reader = std::make_shared<TWireReader>();
  const TJson& id = Member(v, "id");
  if (!id.IsInt64() || id.GetInt64() < 0) Bad("\"id\" must be an integer >= 0");
  reader->Id = id.GetInt64();
  // Columns come before rows, because the cells are typed by them.
  reader->Columns = ReadColumns(GetArray(v, "cols"));
  // Rows end up either in Block or in Rows, never in both; the block is used only if the context
  // asks for it and BlockHolds accepts the columns.
  if (context.RowsIntoBlocks && BlockHolds(reader->Columns)) {
    auto block = std::make_shared<TRowBlock>();
    TypedRowsInto(GetArray(v, "rows"), reader->Columns, *block, context);
    reader->Block = std::move(block);
  } else {
    reader->Rows = TypedRows(GetArray(v, "rows"), reader->Columns, context);
  }
  reader->Eof = GetBool(v, "eof");
  // Id 0 with eof true and id 7 with eof false both pass; id 0 with eof false, or id 7 with eof
  // true, is refused.
  if (reader->Eof != (reader->Id == 0)) Bad("a reader has an id exactly when it is not at its end");
  return reader;
}

}  // namespace

TWireValue ReadPayload(TDataType type, const TJson& v, TDecodeContext& context) {
  // Tested before the type, so null is accepted for every type and the value still remembers which
  // type it was.
  if (v.IsNull()) return TWireValue::Null(type);
  switch (type) {
    case TDataType::Int32:
      // 2147483648 is refused as too large, and so is 1.0, which the parser holds as a double.
      if (!v.IsInt()) Bad("an int32 must be an integer in range");
      return TWireValue::Int32(v.GetInt());
    case TDataType::Int64:
      if (!v.IsInt64()) Bad("an int64 must be an integer in range");
      return TWireValue::Int64(v.GetInt64());
    case TDataType::Double:
      // Whole numbers pass too: 3 is read as 3.0.
      if (!v.IsNumber()) Bad("a double must be a number");
      return TWireValue::Double(v.GetDouble());
    case TDataType::Boolean:
      if (!v.IsBool()) Bad("a boolean must be true or false");
      return TWireValue::Boolean(v.GetBool());
    case TDataType::WideString:
    case TDataType::AnsiString: {
      if (!v.IsString()) Bad("a string value must be a string");
      std::string s = TakeString(v, context);
      return type == TDataType::WideString ? TWireValue::WideString(std::move(s))
                                           : TWireValue::AnsiString(std::move(s));
    }
    case TDataType::DateTime:
      if (!v.IsNumber()) Bad("a datetime must be a number");
      return TWireValue::DateTime(v.GetDouble());
    case TDataType::JSONValue:
      if (!v.IsString()) Bad("a json value must be JSON text in a string");
      return JSONTextValue(TakeString(v, context));
    case TDataType::Reader:
      return TWireValue::Reader(ReadReader(v, context));
    case TDataType::Callback:
      if (!v.IsInt64() || v.GetInt64() <= 0) Bad("a callback must be a positive integer");
      return TWireValue::Callback(v.GetInt64());
  }
  Bad("unknown type");
}

std::vector<TOrdinalValue> ReadOrdinalValues(const TJson& arr, TDecodeContext& context) {
  if (arr.Size() > kMaxParameters) Bad("too many values");
  std::vector<TOrdinalValue> out;
  out.reserve(arr.Size());
  for (const TJson& e : arr.GetArray()) {
    if (!e.IsObject()) Bad("a value must be an object");
    TOrdinalValue ov;
    // Ordinals count from 0, so the highest one allowed is kMaxParameters - 1. Values keep the
    // order of the message, whatever their ordinals.
    ov.Ordinal = GetIntIn(e, "o", 0, static_cast<int64_t>(kMaxParameters) - 1);
    const auto type = DataTypeFromName(GetString(e, "t", 16));
    if (!type) Bad("unknown value type");
    // A value carries either "v" or "j"; without "j", a missing "v" is left to Member to deal
    // with.
    const auto embedded = e.FindMember("j");
    if (embedded == e.MemberEnd()) {
      ov.Value = ReadPayload(*type, Member(e, "v"), context);
    } else {
      // The parse checked the embedded value and left its text here.
      if (*type != TDataType::JSONValue) Bad("only a json value can be embedded (\"j\")");
      if (e.HasMember("v")) Bad("a json value is given both as \"v\" and embedded (\"j\")");
      ov.Value = EmbeddedValue(embedded->value, context);
    }
    out.push_back(std::move(ov));
  }
  return out;
}

}  // namespace ds::wire

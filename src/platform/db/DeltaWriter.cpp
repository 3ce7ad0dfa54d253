/*
 * Appends a delta's JSON to the caller's string, keeping only two flags that decide where commas
 * go. Calls must be nested: BeginChange, then BeginValues, Value and EndValues for each section,
 * then EndChange, and Finish once after the last change. Nesting is not checked. The field list
 * and the string are held by reference and must outlive the writer. When a value raises, the text
 * appended before it stays in the string.
 */
#include "platform/db/DeltaWriter.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/json/Utf8.h"
#include "platform/sys/Exceptions.h"
#include "platform/wire/RowEncoder.h"

namespace ds {

namespace {

void CheckUtf8(std::string_view text) {
  // The wire carries UTF-8 only; the tree's writer refuses anything else the same way.
  if (!IsValidUtf8(text.data(), text.size())) throw EConvertError("A JSON string is not valid UTF-8");
}

void Int(int64_t value, std::string& out) {
  // The longest value, -9223372036854775808, takes 20 characters, so the conversion always fits.
  char text[24];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  out.append(text, static_cast<size_t>(end - text));
}

}  // namespace

TDeltaWriter::TDeltaWriter(const std::vector<TColumnMeta>& fields, std::string& out, TContinuing)
    : FFields(fields), FOut(out), FFirstChange(false) {
  // Each key is stored with its colon, so writing a field's name later is a plain append, however
  // many changes follow.
  FKeys.reserve(fields.size());
  for (const TColumnMeta& f : fields) {
    CheckUtf8(f.Name);
    std::string key;
    wire::AppendJSONString(f.Name, key);
    key.push_back(':');
    FKeys.push_back(std::move(key));
  }
}

TDeltaWriter::TDeltaWriter(const std::vector<TColumnMeta>& fields, std::string& out)
    : TDeltaWriter(fields, out, kContinuing) {
  // Set after the delegated constructor, which leaves it false. The names have been checked by
  // then, so a bad one raises before anything is appended.
  FFirstChange = true;
  FOut.append("{\"Changes\":[");
}

void TDeltaWriter::BeginChange(TUpdateKind kind) {
  if (!FFirstChange) FOut.push_back(',');
  FFirstChange = false;
  FOut.append("{\"UpdateKind\":\"");
  FOut.append(UpdateKindIdent(kind));
  FOut.push_back('"');
}

void TDeltaWriter::BeginValues(const char* name) {
  // The comma is unconditional because "UpdateKind" always comes first in a change. The name is
  // appended unescaped, so it must need no escaping.
  FOut.append(",\"");
  FOut.append(name);
  FOut.append("\":{");
  FFirstValue = true;
}

void TDeltaWriter::Key(size_t field) {
  if (!FFirstValue) FOut.push_back(',');
  FFirstValue = false;
  FOut.append(FKeys[field]);
}

void TDeltaWriter::Text(std::string_view text) {
  CheckUtf8(text);
  wire::AppendJSONString(text, FOut);
}

void TDeltaWriter::Double(double value) {
  // to_chars would write inf or nan, which JSON does not have.
  if (!std::isfinite(value)) throw EConvertError("A JSON number cannot be infinite or NaN");
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;  // shortest round trip
  FOut.append(text, static_cast<size_t>(end - text));
}

void TDeltaWriter::DateTime(TDateTime value) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(value, y, mo, d, h, mi, s, ms);
  char text[48];
  // Guards the digit writer below, which keeps only the lowest digits and cannot show a sign: year
  // 12024 would come out as 2024. Values outside these ranges take the formatted print, which
  // widens the field instead.
  const bool usual = y >= 0 && y <= 9999 && mo >= 1 && mo <= 12 && d >= 1 && d <= 31 && h >= 0 && h <= 23 &&
                     mi >= 0 && mi <= 59 && s >= 0 && s <= 59 && ms >= 0 && ms <= 999;
  if (!usual) {
    const int n = std::snprintf(text, sizeof text, "\"%04d-%02d-%02dT%02d:%02d:%02d.%03d\"", y, mo, d, h, mi, s, ms);
    FOut.append(text, static_cast<size_t>(n));
    return;
  }
  // The usual years by hand: a formatted print per date costs more than the rest of a change.
  const auto digits = [](char* at, int value, int count) {
    for (int i = count - 1; i >= 0; --i, value /= 10) at[i] = static_cast<char>('0' + value % 10);
  };
  // The digits are written over the zeros of this 25-character pattern, quotes included, at
  // offsets that step over the separators. Milliseconds of 50 fill offsets 21 to 23 from the right
  // as 050. No terminating zero is copied, so the append below gives the length.
  std::memcpy(text, "\"0000-00-00T00:00:00.000\"", 25);
  digits(text + 1, y, 4);
  digits(text + 6, mo, 2);
  digits(text + 9, d, 2);
  digits(text + 12, h, 2);
  digits(text + 15, mi, 2);
  digits(text + 18, s, 2);
  digits(text + 21, ms, 3);
  FOut.append(text, 25);
}

void TDeltaWriter::Value(size_t field, const TVariant& value) {
  Key(field);
  // An empty value is written as null here; leaving out an unchanged field is up to the caller.
  if (value.IsEmptyOrNull()) {
    FOut.append("null");
    return;
  }
  switch (FFields[field].DataType) {
    case ftSmallint: case ftInteger: case ftLargeint: Int(value.AsInt64(), FOut); return;
    case ftFloat: Double(value.AsFloat()); return;
    case ftBoolean: FOut.append(value.AsBoolean() ? "true" : "false"); return;
    case ftDate: case ftTime: case ftDateTime: DateTime(value.AsDateTime()); return;
    default: Text(value.AsString()); return;
  }
}

void TDeltaWriter::Value(size_t field, const TRecordStore& store, uint32_t row) {
  const int column = static_cast<int>(field);
  const TFieldType type = FFields[field].DataType;
  // Read the cell itself when the column holds the field's type; anything else goes the
  // way of a variant.
  if (store.ColumnType(column) != type) return Value(field, store.Get(row, column));
  // Tested before the typed reads, whose plain numbers and text could not show a null.
  if (store.IsNull(row, column)) {
    Key(field);
    FOut.append("null");
    return;
  }
  // Key is called inside each case and not once before the switch, because the default case hands
  // over to the variant overload, which writes the key itself; a shared call would write it twice.
  switch (type) {
    case ftSmallint: case ftInteger: Key(field); Int(store.Int32At(row, column), FOut); return;
    case ftLargeint: Key(field); Int(store.Int64At(row, column), FOut); return;
    case ftFloat: Key(field); Double(store.DoubleAt(row, column)); return;
    case ftBoolean: Key(field); FOut.append(store.BoolAt(row, column) ? "true" : "false"); return;
    case ftDate: case ftTime: case ftDateTime: Key(field); DateTime(store.DoubleAt(row, column)); return;
    case ftString: case ftWideString: Key(field); Text(store.TextAt(row, column)); return;
    default: Value(field, store.Get(row, column)); return;
  }
}

}  // namespace ds

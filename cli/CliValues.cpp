/*
 * Converts in both directions between text and typed parameter values. SetArgument picks a parser
 * by the parameter's declared type, and a parser that cannot use its text raises EConvertError; a
 * table argument is built in memory from JSON rows. For output, PlainText renders single values
 * for both JSON and CSV, with a flag deciding on quoting and on how null looks. WriteValueJSON and
 * WriteReaderJSON call each other, so a table inside a row is written as a nested array. Writing a
 * reader consumes it, because rows are fetched with Next and never rewound.
 */
#include "CliValues.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <string_view>

#include "platform/sys/AnsiCodePage.h"
#include "platform/dbx/DBXMemoryReader.h"
#include "platform/json/JSON.h"
#include "platform/sys/Exceptions.h"
#include "platform/sys/StrUtils.h"

namespace ds::cli {

namespace {

// std::from_chars ignores the locale and skips no leading blanks. The whole text must be used up:
// "1.5" converts, while "1,5" stops at the comma and is refused.
double ParseDouble(const std::string& text) {
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size())
    throw EConvertError("'" + text + "' is not a valid floating point value");
  return value;
}

// Only these six spellings are accepted; "TRUE" or "yes" raises.
bool ParseBoolean(const std::string& text) {
  if (text == "true" || text == "True" || text == "1") return true;
  if (text == "false" || text == "False" || text == "0") return false;
  throw EConvertError("'" + text + "' is not a valid boolean value");
}

TDateTime ParseDateTime(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  char sep = 0;
  int n = std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d", &y, &mo, &d, &sep, &h, &mi, &s);
  // Three fields mean a date alone, and time fields then stay 0. Seven mean date, separator and
  // full time. Anything else is tried as a day number: "45000.5" matches only 4500 before the
  // missing dash, so n is 1 and ParseDouble reads the whole text. "2024-01-02 10:00" gives n = 6
  // and is refused there.
  if (n == 3 || (n == 7 && (sep == ' ' || sep == 'T'))) return EncodeDateTime(y, mo, d, h, mi, s, 0);
  return ParseDouble(text);
}

TJSONValuePtr ParseJSON(const std::string& text) {
  TJSONValuePtr json = TJSONObject::ParseJSONValue(text);
  if (!json) throw EConvertError("'" + text + "' is not valid JSON");
  return json;
}

// The number's spelling decides: 1 makes an Int64 column, while 1.0 and 1e3 make a Double one. A
// null in the first row gives a text column.
TDBXDataType ColumnTypeOf(const TJSONValue* cell) {
  if (cell->Is<TJSONNumber>()) {
    const std::string text = cell->ToString();
    return text.find_first_of(".eE") == std::string::npos ? TDBXDataType::Int64 : TDBXDataType::Double;
  }
  if (cell->Is<TJSONTrue>() || cell->Is<TJSONFalse>()) return TDBXDataType::Boolean;
  return TDBXDataType::WideString;
}

// Converts by the column's type, fixed from the first row, not by the cell's own kind. A null
// pointer and a JSON null both give a null cell.
void SetCell(TDBXWritableValue& value, const TJSONValue* cell) {
  if (!cell || cell->Is<TJSONNull>()) return value.SetNull();
  switch (value.DataType()) {
    case TDBXDataType::Int64: return value.SetInt64(cell->As<TJSONNumber>()->AsInt64());
    case TDBXDataType::Double: return value.SetDouble(cell->As<TJSONNumber>()->AsDouble());
    case TDBXDataType::Boolean: return value.SetBoolean(cell->Is<TJSONTrue>());
    default: return value.SetWideString(cell->Value());
  }
}

// [{"COL": value, ...}, ...]: the columns and their types come from the first row.
std::unique_ptr<TDBXReader> ReaderFromJSON(const std::string& text) {
  TJSONValuePtr json = ParseJSON(text);
  const auto* rows = json->As<TJSONArray>();
  if (!rows || rows->Size() == 0 || !rows->Get(0)->Is<TJSONObject>())
    throw EConvertError("A reader argument is a JSON array of row objects");
  // Later rows add no columns, since cells are looked up by the first row's names.
  // [{"A":1},{"A":2,"B":3}] gives the single column A with 1 and 2.
  const auto* first = rows->Get(0)->As<TJSONObject>();
  std::vector<TDBXValueType> columns;
  for (int i = 0; i < first->Size(); ++i) {
    TDBXValueType column;
    column.Name = first->Get(i)->JsonString()->Value();
    column.DataType = ColumnTypeOf(first->Get(i)->JsonValue());
    columns.push_back(column);
  }
  auto reader = std::make_unique<TDBXMemoryReader>(columns);
  for (int r = 0; r < rows->Size(); ++r) {
    const auto* row = rows->Get(r)->As<TJSONObject>();
    // Rows are counted from 0 in this message.
    if (!row) throw EConvertError("Row " + std::to_string(r) + " of the reader argument is not an object");
    auto& values = reader->AddRow();
    for (size_t c = 0; c < columns.size(); ++c) SetCell(values[c], row->GetValue(columns[c].Name));
  }
  return reader;
}

std::string DateTimeText(TDateTime value) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(value, y, mo, d, h, mi, s, ms);
  // A four-digit year gives 23 characters plus the terminator, which fits; snprintf cuts off
  // anything longer.
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", y, mo, d, h, mi, s, ms);
  return text;
}

// A plain value as JSON, or as the bare text CSV wants (quoted: false).
std::string PlainText(const TDBXWritableValue& value, bool json) {
  // JSON values skip this shortcut and are left to WriteJSON below.
  if (value.IsNull() && value.DataType() != TDBXDataType::JsonValue) return json ? "null" : "";
  auto quoted = [json](const std::string& text) { return json ? WriteJSON(TJSONString(text)) : text; };
  switch (value.DataType()) {
    case TDBXDataType::Int32: return std::to_string(value.GetInt32());
    case TDBXDataType::Int64: return std::to_string(value.GetInt64());
    // Goes through the JSON writer rather than std::to_string, which would fix the text at six
    // decimals.
    case TDBXDataType::Double: return WriteJSON(TJSONNumber(value.GetDouble()));
    case TDBXDataType::Boolean: return value.GetBoolean() ? "true" : "false";
    case TDBXDataType::WideString: return quoted(value.GetWideString());
    case TDBXDataType::AnsiString: return quoted(AnsiToUtf8(value.GetAnsiString()));
    case TDBXDataType::DateTime: return quoted(DateTimeText(value.AsDateTime()));
    case TDBXDataType::JsonValue:
      // The result is JSON text even for CSV. A JSON string a comes out as "a" with its quotes,
      // and CsvField then turns that into """a""".
      return WriteJSON(*const_cast<TDBXWritableValue&>(value).GetJSONValue());
    default: return json ? "null" : "";
  }
}

// Quotes only when a comma, quote or line break makes it necessary, doubling inner quotes: a"b
// becomes "a""b".
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

}  // namespace

// Each handled type returns from its case, so reaching the throw at the end means the type has no
// text form here.
void SetArgument(TDBXWritableValue& value, const std::string& text) {
  switch (value.DataType()) {
    case TDBXDataType::Int32: return value.SetInt32(StrToInt(text));
    case TDBXDataType::Int64: return value.SetInt64(StrToInt64(text));
    case TDBXDataType::Double: return value.SetDouble(ParseDouble(text));
    case TDBXDataType::Boolean: return value.SetBoolean(ParseBoolean(text));
    case TDBXDataType::WideString: return value.SetWideString(text);
    case TDBXDataType::AnsiString: return value.SetAnsiString(Utf8ToAnsi(text));
    case TDBXDataType::DateTime: return value.SetDateTime(ParseDateTime(text));
    case TDBXDataType::JsonValue: return value.SetJSONValue(ParseJSON(text));
    case TDBXDataType::Table: return value.SetDBXReader(ReaderFromJSON(text));
    default: break;
  }
  throw EConvertError("Parameter " + value.ValueType().Name + " of type " +
                      std::string(DataTypeName(value.DataType())) + " cannot be given on the command line");
}

void WriteReaderJSON(std::ostream& out, TDBXReader& reader) {
  const int columns = reader.ColumnCount();
  std::vector<std::string> names;
  // Names are encoded once up front, as they repeat in every row.
  for (int c = 0; c < columns; ++c) names.push_back(WriteJSON(TJSONString(reader.ColumnName(c))));
  out << "[";
  bool first = true;
  while (reader.Next()) {
    out << (first ? "\n" : ",\n") << "{";
    first = false;
    for (int c = 0; c < columns; ++c) {
      if (c) out << ",";
      out << names[static_cast<size_t>(c)] << ":";
      WriteValueJSON(out, reader.Value(c));
    }
    out << "}";
  }
  // A reader without rows gives "[]" on one line; otherwise the closing bracket gets its own line.
  out << (first ? "]" : "\n]");
}

// The header is written even when there are no rows. A null and an empty string both become an
// empty field.
void WriteReaderCsv(std::ostream& out, TDBXReader& reader) {
  const int columns = reader.ColumnCount();
  for (int c = 0; c < columns; ++c) out << (c ? "," : "") << CsvField(reader.ColumnName(c));
  out << "\r\n";
  while (reader.Next()) {
    for (int c = 0; c < columns; ++c) out << (c ? "," : "") << CsvField(PlainText(reader.Value(c), false));
    out << "\r\n";
  }
}

void WriteValueJSON(std::ostream& out, TDBXWritableValue& value) {
  if (value.DataType() == TDBXDataType::Table) {
    // Tables are handled here because PlainText has no case for them and would write null.
    TOwnedOrBorrowed<TDBXReader> reader = value.GetDBXReader(true);
    if (!reader) {
      out << "null";
    } else {
      WriteReaderJSON(out, *reader);
    }
    return;
  }
  out << PlainText(value, true);
}

}  // namespace ds::cli

/*
 * Writes rows as JSON text straight into a caller's string, so that a chunk grows by appending.
 * AppendEncodedRow checks a row against its columns and passes each cell to AppendCell, which
 * picks the form by the cell's own type and uses the string and double writers below. Faults are
 * raised as EWireProtocolError, and a row that fails halfway is cut off again, so the rows before
 * it remain usable.
 */
#include "platform/wire/RowEncoder.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/wire/WireErrors.h"

namespace ds::wire {
namespace {

// Which bytes need an escape in a JSON string: 0 none, else the letter after the backslash
// ('u' for the \u00XX form).
struct TEscapes {
  char Map[256] = {};
  constexpr TEscapes() {
    for (int c = 0; c < 0x20; ++c) Map[c] = 'u';
    // These must follow the loop, which has already set 'u' for the control characters among them;
    // the short forms replace it.
    Map['\b'] = 'b';
    Map['\f'] = 'f';
    Map['\n'] = 'n';
    Map['\r'] = 'r';
    Map['\t'] = 't';
    Map['"'] = '"';
    Map['\\'] = '\\';
  }
};
constexpr TEscapes kEscapes;

void AppendInt(int64_t value, std::string& out) {
  // The longest int64_t, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
  // room.
  char text[24];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  out.append(text, static_cast<size_t>(end - text));
}

void AppendCell(const TWireValue& cell, std::string& out) {
  if (cell.IsNull()) {
    out.append("null", 4);
    return;
  }
  switch (cell.Type()) {
    case TDataType::Int32: AppendInt(cell.AsInt32(), out); break;
    case TDataType::Int64: AppendInt(cell.AsInt64(), out); break;
    case TDataType::Double: AppendJSONDouble(cell.AsDouble(), out); break;
    case TDataType::DateTime: AppendJSONDouble(cell.AsDateTime(), out); break;
    case TDataType::Boolean:
      if (cell.AsBoolean()) out.append("true", 4);
      else out.append("false", 5);
      break;
    case TDataType::WideString:
    case TDataType::AnsiString: AppendJSONString(cell.AsString(), out); break;
    case TDataType::JSONValue:
      // A JSON value travels as a string that holds its JSON text, so its quotes get escaped:
      // {"a":1} becomes "{\"a\":1}". Text that is already written is used as it is, which saves a
      // WriteJSON.
      if (cell.IsWrittenJSONText()) AppendJSONString(cell.AsJSONText(), out);
      else AppendJSONString(WriteJSON(cell.AsJSON()), out);
      break;
    case TDataType::Reader: throw EWireProtocolError("A reader cannot sit in a row");
    case TDataType::Callback: throw EWireProtocolError("A callback cannot sit in a row");
  }
}

}  // namespace

void AppendJSONString(std::string_view text, std::string& out) {
  out.push_back('"');
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    // Copy the run up to the next byte that needs an escape in one go.
    const char* run = p;
    while (p < end && kEscapes.Map[static_cast<unsigned char>(*p)] == 0) ++p;
    out.append(run, static_cast<size_t>(p - run));
    if (p == end) break;
    // The cast keeps bytes from 0x80 up from becoming negative indexes. Their map entries are 0,
    // so UTF-8 sequences are copied unchanged.
    const unsigned char c = static_cast<unsigned char>(*p++);
    const char e = kEscapes.Map[c];
    if (e == 'u') {
      static constexpr char kHex[] = "0123456789ABCDEF";
      const char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      out.append(u, 6);
    } else {
      const char s[2] = {'\\', e};
      out.append(s, 2);
    }
  }
  out.push_back('"');
}

void AppendJSONDouble(double value, std::string& out) {
  // JSON has no form for NaN or infinity, so they are refused before anything is appended.
  if (!std::isfinite(value)) throw EWireProtocolError("A double that is not finite cannot be sent");
  char text[40];
  // The two bytes held back are for the ".0" that may be added below.
  const auto end = std::to_chars(text, text + sizeof text - 2, value).ptr;
  size_t n = static_cast<size_t>(end - text);
  // A whole number keeps a fraction so it still reads as a double on the other side.
  if (std::memchr(text, '.', n) == nullptr && std::memchr(text, 'e', n) == nullptr) {
    // For example 3.0 comes from to_chars as "3" and is sent as "3.0", while 1e+30 has an 'e' and
    // stays as it is.
    text[n++] = '.';
    text[n++] = '0';
  }
  out.append(text, n);
}

size_t AppendEncodedRow(const std::vector<TColumnDesc>& columns, const TWireRow& row, std::string& out) {
  if (row.size() != columns.size()) throw EWireProtocolError("Row length differs from the column count");
  const size_t start = out.size();
  try {
    if (start > 0) out.push_back(',');
    out.push_back('[');
    for (size_t i = 0; i < row.size(); ++i) {
      // A null passes whatever its type, because it is written as null without looking at the
      // type.
      if (row[i].Type() != columns[i].Type && !row[i].IsNull())
        throw EWireProtocolError("Cell of column '" + columns[i].Name + "' is of type " +
                                 DataTypeName(row[i].Type()));
      if (i > 0) out.push_back(',');
      AppendCell(row[i], out);
    }
    out.push_back(']');
  } catch (...) {
    out.resize(start);  // no half row left behind
    throw;
  }
  // The count includes the comma: adding the row [2] to "[1]" appends ",[2]" and returns 4.
  return out.size() - start;
}

}  // namespace ds::wire

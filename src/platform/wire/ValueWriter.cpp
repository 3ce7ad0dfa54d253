/*
 * Writes typed wire values into a message as JSON, the counterpart of the value reader.
 * WriteOrdinalValues tags each value with its ordinal and type, then embeds it as "j" or passes it
 * to WritePayload, which in turn writes readers with their columns and rows. Text that is already
 * JSON, and doubles, go straight into the output string that RawOut returns. Values that break a
 * limit or a type rule raise EWireProtocolError, by which time part of the message may already be
 * written.
 */
#include "platform/wire/ValueWriter.h"

#include <cmath>

#include "platform/json/JSONEvents.h"
#include "platform/wire/EmbeddedJSON.h"
#include "platform/wire/RowBlock.h"
#include "platform/wire/RowEncoder.h"
#include "platform/wire/WireErrors.h"
#include "platform/wire/WireLimits.h"

namespace ds::wire {
namespace {

void WriteDouble(TMessageWriter& w, double d) {
  // JSON has no spelling for NaN or infinity, so the check comes before anything of the number is
  // written.
  if (!std::isfinite(d)) throw EWireProtocolError("A double that is not finite cannot be sent");
  AppendJSONDouble(d, w.RawOut(rapidjson::kNumberType));
}

void WriteColumns(TMessageWriter& w, const std::vector<TColumnDesc>& columns) {
  if (columns.empty() || columns.size() > kMaxColumns)
    throw EWireProtocolError("A reader needs 1 to " + std::to_string(kMaxColumns) + " columns");
  w.StartArray();
  for (const TColumnDesc& c : columns) {
    if (c.Type == TDataType::Reader || c.Type == TDataType::Callback)
      throw EWireProtocolError("A reader column cannot be of type " + std::string(DataTypeName(c.Type)));
    w.StartObject();
    WriteKey(w, "name");
    WriteName(w, c.Name, "Column name");
    WriteKey(w, "type");
    w.String(DataTypeName(c.Type));
    WriteKey(w, "size");
    // A negative size goes out as 0, since the reading side accepts sizes from 0 up only.
    w.Int(c.Size < 0 ? 0 : c.Size);
    WriteKey(w, "required");
    w.Bool(c.Required);
    WriteKey(w, "flags");
    w.Int(c.ProviderFlags);
    w.EndObject();
  }
  w.EndArray();
}

void WriteReader(TMessageWriter& w, const TWireReader& r) {
  w.StartObject();
  WriteKey(w, "id");
  w.Int64(r.Id);
  WriteKey(w, "cols");
  WriteColumns(w, r.Columns);
  WriteKey(w, "rows");
  // Encoded rows win over a block, and a block over plain rows. The encoded text holds the rows
  // without their outer brackets, which are added here; when it is empty, the other two sources
  // decide, and a reader with no rows gets an empty array.
  if (!r.EncodedRows.empty()) {
    // One append: the rows are large and already JSON text.
    std::string& out = w.RawOut(rapidjson::kArrayType);
    out.reserve(out.size() + r.EncodedRows.size() + 64);
    out.push_back('[');
    out.append(r.EncodedRows);
    out.push_back(']');
  } else if (r.Block) {
    // The block is expanded into ordinary rows first, so its cells pass the same checks as the
    // others.
    WriteRows(w, r.Columns, r.Block->ToRows(r.Columns));
  } else {
    WriteRows(w, r.Columns, r.Rows);
  }
  WriteKey(w, "eof");
  w.Bool(r.Eof);
  w.EndObject();
}

// A json value embedded as its text ("j"): a tree is written straight into the message,
// text only when it is known to stand alone as one value (else it could change the message
// around it); false when it goes as a string instead.
bool WriteEmbedded(TMessageWriter& w, const TWireValue& v) {
  if (v.IsNull() || v.Type() != TDataType::JSONValue) return false;
  // Both refusals come before the key is written: the caller then adds "v", and a "j" already in
  // the object would make the value appear twice.
  if (v.IsWrittenJSONText() && !v.IsEmbeddable()) return false;
  WriteKey(w, "j");
  std::string& out = w.RawOut(rapidjson::kObjectType);
  // The writer decides by size whether a text is left out of the output; LeaveOut then gets it
  // instead of the append. A tree takes neither path and is serialised here.
  if (v.IsWrittenJSONText() && w.LeavesOut(v.AsJSONText().size())) w.LeaveOut(v.AsJSONText());
  else if (v.IsWrittenJSONText()) out.append(v.AsJSONText());
  else out.append(WriteJSON(v.AsJSON()));
  return true;
}

}  // namespace

void WriteKey(TMessageWriter& w, const char* name) { w.Key(name); }

void WriteString(TMessageWriter& w, std::string_view s) {
  w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
}

void WriteName(TMessageWriter& w, std::string_view s, const char* what) {
  // The limit counts bytes, not characters, so names with multi-byte characters reach it sooner.
  if (s.size() > kMaxNameLength) throw EWireProtocolError(std::string(what) + " is too long");
  WriteString(w, s);
}

std::string CutMessage(std::string_view m) {
  if (m.size() <= kMaxErrorMessageLength) return std::string(m);
  // m[n] is the first byte dropped, and it exists because the message is longer than the limit.
  // While it is a continuation byte (10xxxxxx), the cut moves back: if the limit falls on the
  // third byte of a three-byte character, n drops by two and the whole character goes.
  size_t n = kMaxErrorMessageLength;
  while (n > 0 && (static_cast<unsigned char>(m[n]) & 0xC0) == 0x80) --n;  // UTF-8 boundary
  return std::string(m.substr(0, n));
}

void WriteJSONText(TMessageWriter& w, const TJSONValue& value) {
  const std::string text = WriteJSON(value);
  // The JSON text is itself quoted as a string, so the value {"a":1} goes out as "{\"a\":1}".
  AppendJSONString(text, w.RawOut(rapidjson::kStringType));
}

void WriteRows(TMessageWriter& w, const std::vector<TColumnDesc>& columns, const std::vector<TWireRow>& rows) {
  w.StartArray();
  for (const TWireRow& row : rows) {
    if (row.size() != columns.size()) throw EWireProtocolError("Row length differs from the column count");
    w.StartArray();
    for (size_t i = 0; i < row.size(); ++i) {
      // Types must match exactly: an int32 cell in an int64 column is refused although its value
      // would fit. A null passes whatever its type, since it is written as a bare null.
      if (row[i].Type() != columns[i].Type && !row[i].IsNull())
        throw EWireProtocolError("Cell of column '" + columns[i].Name + "' is of type " +
                                 DataTypeName(row[i].Type()));
      WritePayload(w, row[i], true);
    }
    w.EndArray();
  }
  w.EndArray();
}

void WritePayload(TMessageWriter& w, const TWireValue& v, bool inRow) {
  if (v.IsNull()) {
    w.Null();
    return;
  }
  switch (v.Type()) {
    case TDataType::Int32: w.Int(v.AsInt32()); break;
    case TDataType::Int64: w.Int64(v.AsInt64()); break;
    case TDataType::Double: WriteDouble(w, v.AsDouble()); break;
    case TDataType::Boolean: w.Bool(v.AsBoolean()); break;
    case TDataType::WideString:
    case TDataType::AnsiString: WriteString(w, v.AsString()); break;
    case TDataType::DateTime: WriteDouble(w, v.AsDateTime()); break;
    case TDataType::JSONValue:
      // Text already written is only quoted, without parsing it or building a tree.
      if (v.IsWrittenJSONText()) AppendJSONString(v.AsJSONText(), w.RawOut(rapidjson::kStringType));
      else WriteJSONText(w, v.AsJSON());
      break;
    case TDataType::Reader:
      // WriteRows passes inRow as true, WriteOrdinalValues passes false, so readers and callbacks
      // go out only as whole values of a call or result.
      if (inRow) throw EWireProtocolError("A reader cannot sit in a row");
      WriteReader(w, *v.AsReader());
      break;
    case TDataType::Callback:
      if (inRow) throw EWireProtocolError("A callback cannot sit in a row");
      w.Int64(v.AsCallbackId());
      break;
  }
}

void WriteOrdinalValues(TMessageWriter& w, const std::vector<TOrdinalValue>& values) {
  if (values.size() > kMaxParameters) throw EWireProtocolError("Too many values");
  w.StartArray();
  for (const TOrdinalValue& ov : values) {
    w.StartObject();
    WriteKey(w, "o");
    w.Int(ov.Ordinal);
    WriteKey(w, "t");
    w.String(DataTypeName(ov.Value.Type()));
    // Exactly one of "j" and "v" is written, as the reading side demands. In the embedded form,
    // WriteEmbedded returns false for a null json value, which therefore goes out as "v" with
    // null.
    if (w.Form() != TJSONForm::Embedded || !WriteEmbedded(w, ov.Value)) {
      WriteKey(w, "v");
      WritePayload(w, ov.Value, false);
    }
    w.EndObject();
  }
  w.EndArray();
}

}  // namespace ds::wire

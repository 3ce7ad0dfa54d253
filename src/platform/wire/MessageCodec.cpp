#include "platform/wire/MessageCodec.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <list>
#include <new>
#include <cmath>
#include <limits>

#include "platform/json/JSONEvents.h"
#include "platform/json/Utf8.h"
#include "platform/wire/EmbeddedJSON.h"
#include "platform/wire/Frame.h"
#include "platform/wire/RowBlock.h"
#include "platform/wire/ResultRowsDecoder.h"
#include "platform/wire/RowEncoder.h"
#include "platform/wire/SmallCallCodec.h"
#include "platform/wire/WireErrors.h"
#include "platform/wire/WireLimits.h"

namespace ds::wire {
namespace {

// Output stream for rapidjson that appends to a std::string without a copy.
struct TStringOut {
  using Ch = char;
  std::string& S;
  void Put(char c) { S.push_back(c); }
  void Flush() {}
};

// The writer, with a way to put text that is already JSON straight into the output (the
// writer itself would copy it a character at a time).
class TWriter : public rapidjson::Writer<TStringOut> {
 public:
  explicit TWriter(TStringOut& stream) : rapidjson::Writer<TStringOut>(stream), FOut(stream.S) {}
  /// Opens a value of the given kind (the separator before it) and returns the output.
  std::string& RawOut(rapidjson::Type type) {
    RawValue("", 0, type);
    return FOut;
  }

 private:
  std::string& FOut;
};
using TJson = rapidjson::Value;

template <class... Ts>
struct TOverloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
TOverloaded(Ts...) -> TOverloaded<Ts...>;

[[noreturn]] void Bad(const std::string& what) { throw EWireProtocolError("Bad message: " + what); }

// ---- encoding ----------------------------------------------------------------------

void Key(TWriter& w, const char* name) { w.Key(name); }

void Str(TWriter& w, std::string_view s) { w.String(s.data(), static_cast<rapidjson::SizeType>(s.size())); }

void Name(TWriter& w, std::string_view s, const char* what) {
  if (s.size() > kMaxNameLength) throw EWireProtocolError(std::string(what) + " is too long");
  Str(w, s);
}

std::string CutMessage(std::string_view m) {
  if (m.size() <= kMaxErrorMessageLength) return std::string(m);
  size_t n = kMaxErrorMessageLength;
  while (n > 0 && (static_cast<unsigned char>(m[n]) & 0xC0) == 0x80) --n;  // UTF-8 boundary
  return std::string(m.substr(0, n));
}

void JSONText(TWriter& w, const TJSONValue& value) {
  const std::string text = WriteJSON(value);
  AppendJSONString(text, w.RawOut(rapidjson::kStringType));
}

void WriteDouble(TWriter& w, double d) {
  if (!std::isfinite(d)) throw EWireProtocolError("A double that is not finite cannot be sent");
  AppendJSONDouble(d, w.RawOut(rapidjson::kNumberType));
}

// The bare payload of a value of the given type (no "t"), null included.
void WritePayload(TWriter& w, const TWireValue& v, bool inRow);

void WriteColumns(TWriter& w, const std::vector<TColumnDesc>& columns) {
  if (columns.empty() || columns.size() > kMaxColumns)
    throw EWireProtocolError("A reader needs 1 to " + std::to_string(kMaxColumns) + " columns");
  w.StartArray();
  for (const TColumnDesc& c : columns) {
    if (c.Type == TDataType::Reader || c.Type == TDataType::Callback)
      throw EWireProtocolError("A reader column cannot be of type " + std::string(DataTypeName(c.Type)));
    w.StartObject();
    Key(w, "name");
    Name(w, c.Name, "Column name");
    Key(w, "type");
    w.String(DataTypeName(c.Type));
    Key(w, "size");
    w.Int(c.Size < 0 ? 0 : c.Size);
    Key(w, "required");
    w.Bool(c.Required);
    Key(w, "flags");
    w.Int(c.ProviderFlags);
    w.EndObject();
  }
  w.EndArray();
}

void WriteRows(TWriter& w, const std::vector<TColumnDesc>& columns, const std::vector<TWireRow>& rows) {
  w.StartArray();
  for (const TWireRow& row : rows) {
    if (row.size() != columns.size()) throw EWireProtocolError("Row length differs from the column count");
    w.StartArray();
    for (size_t i = 0; i < row.size(); ++i) {
      if (row[i].Type() != columns[i].Type && !row[i].IsNull())
        throw EWireProtocolError("Cell of column '" + columns[i].Name + "' is of type " +
                                 DataTypeName(row[i].Type()));
      WritePayload(w, row[i], true);
    }
    w.EndArray();
  }
  w.EndArray();
}

void WriteReader(TWriter& w, const TWireReader& r) {
  w.StartObject();
  Key(w, "id");
  w.Int64(r.Id);
  Key(w, "cols");
  WriteColumns(w, r.Columns);
  Key(w, "rows");
  if (!r.EncodedRows.empty()) {
    // One append: the rows are large and already JSON text.
    std::string& out = w.RawOut(rapidjson::kArrayType);
    out.reserve(out.size() + r.EncodedRows.size() + 64);
    out.push_back('[');
    out.append(r.EncodedRows);
    out.push_back(']');
  } else if (r.Block) {
    WriteRows(w, r.Columns, r.Block->ToRows(r.Columns));
  } else {
    WriteRows(w, r.Columns, r.Rows);
  }
  Key(w, "eof");
  w.Bool(r.Eof);
  w.EndObject();
}

void WritePayload(TWriter& w, const TWireValue& v, bool inRow) {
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
    case TDataType::AnsiString: Str(w, v.AsString()); break;
    case TDataType::DateTime: WriteDouble(w, v.AsDateTime()); break;
    case TDataType::JSONValue:
      if (v.IsWrittenJSONText()) AppendJSONString(v.AsJSONText(), w.RawOut(rapidjson::kStringType));
      else JSONText(w, v.AsJSON());
      break;
    case TDataType::Reader:
      if (inRow) throw EWireProtocolError("A reader cannot sit in a row");
      WriteReader(w, *v.AsReader());
      break;
    case TDataType::Callback:
      if (inRow) throw EWireProtocolError("A callback cannot sit in a row");
      w.Int64(v.AsCallbackId());
      break;
  }
}

// Where EncodeMessageLeavingOut puts the long texts it leaves out, while it runs.
struct TLeaveOut {
  size_t MinSize;
  std::vector<TOutsideText>& Outside;
};
thread_local TLeaveOut* tLeaveOut = nullptr;

// A json value embedded as its text ("j"): a tree is written straight into the message,
// text only when it is known to stand alone as one value (else it could change the message
// around it); false when it goes as a string instead.
bool WriteEmbedded(TWriter& w, const TWireValue& v) {
  if (v.IsNull() || v.Type() != TDataType::JSONValue) return false;
  if (v.IsWrittenJSONText() && !v.IsEmbeddable()) return false;
  Key(w, "j");
  std::string& out = w.RawOut(rapidjson::kObjectType);
  if (v.IsWrittenJSONText() && tLeaveOut && v.AsJSONText().size() >= tLeaveOut->MinSize)
    tLeaveOut->Outside.push_back({out.size(), v.AsJSONText()});
  else if (v.IsWrittenJSONText()) out.append(v.AsJSONText());
  else out.append(WriteJSON(v.AsJSON()));
  return true;
}

void WriteOrdinalValues(TWriter& w, const std::vector<TOrdinalValue>& values, TJSONForm form) {
  if (values.size() > kMaxParameters) throw EWireProtocolError("Too many values");
  w.StartArray();
  for (const TOrdinalValue& ov : values) {
    w.StartObject();
    Key(w, "o");
    w.Int(ov.Ordinal);
    Key(w, "t");
    w.String(DataTypeName(ov.Value.Type()));
    if (form != TJSONForm::Embedded || !WriteEmbedded(w, ov.Value)) {
      Key(w, "v");
      WritePayload(w, ov.Value, false);
    }
    w.EndObject();
  }
  w.EndArray();
}

void Op(TWriter& w, const char* op) {
  Key(w, "op");
  w.String(op);
}

void WriteScram(TWriter& w, const char* op, const std::string& scram) {
  if (scram.size() > kMaxAuthMessageLength) throw EWireProtocolError("SCRAM message is too long");
  Op(w, op);
  Key(w, "scram");
  Str(w, scram);
}

void WriteBody(TWriter& w, const TMessage& message, TJSONForm form) {
  std::visit(
      TOverloaded{
          [&](const TAuthStartMsg& m) { WriteScram(w, "auth-start", m.Scram); },
          [&](const TAuthFinishMsg& m) { WriteScram(w, "auth-finish", m.Scram); },
          [&](const TAuthChallengeMsg& m) { WriteScram(w, "auth-challenge", m.Scram); },
          [&](const TAuthDoneMsg& m) {
            WriteScram(w, "auth-done", m.Scram);
            Key(w, "max-message");
            w.Uint64(m.MaxMessage);
            if (m.EmbeddedJSON) {
              Key(w, "embedded-json");
              w.Bool(true);
            }
          },
          [&](const TPrepareMsg& m) {
            Op(w, "prepare");
            Key(w, "kind");
            Name(w, m.Kind, "Command type");
            Key(w, "text");
            Name(w, m.Text, "Command text");
          },
          [&](const TExecuteMsg& m) {
            Op(w, "execute");
            Key(w, "cmd");
            w.Int64(m.Command);
            Key(w, "args");
            WriteOrdinalValues(w, m.Args, form);
          },
          [&](const TCallbackResultMsg& m) {
            Op(w, "callback-result");
            Key(w, "v");
            if (m.Value) JSONText(w, *m.Value);
            else w.String("null");
          },
          [&](const TCallbackErrorMsg& m) {
            Op(w, "callback-error");
            Key(w, "class");
            Name(w, m.ClassName.empty() ? "Exception" : m.ClassName, "Class name");
            Key(w, "message");
            Str(w, CutMessage(m.Message));
          },
          [&](const TFetchMsg& m) {
            Op(w, "fetch");
            Key(w, "reader");
            w.Int64(m.Reader);
          },
          [&](const TCloseReaderMsg& m) {
            Op(w, "close-reader");
            Key(w, "reader");
            w.Int64(m.Reader);
          },
          [&](const TCloseCommandMsg& m) {
            Op(w, "close-command");
            Key(w, "cmd");
            w.Int64(m.Command);
          },
          [&](const TByeMsg&) { Op(w, "bye"); },
          [&](const TPreparedMsg& m) {
            Op(w, "prepared");
            Key(w, "cmd");
            w.Int64(m.Command);
            Key(w, "params");
            if (m.Params.size() > kMaxParameters) throw EWireProtocolError("Too many parameters");
            w.StartArray();
            for (const TParamDesc& p : m.Params) {
              w.StartObject();
              Key(w, "name");
              Name(w, p.Name, "Parameter name");
              Key(w, "type");
              w.String(DataTypeName(p.Type));
              Key(w, "dir");
              w.String(DirectionName(p.Direction));
              Key(w, "ordinal");
              w.Int(p.Ordinal);
              w.EndObject();
            }
            w.EndArray();
          },
          [&](const TResultMsg& m) {
            Op(w, "result");
            Key(w, "cmd");
            w.Int64(m.Command);
            Key(w, "values");
            WriteOrdinalValues(w, m.Values, form);
          },
          [&](const TCallbackMsg& m) {
            Op(w, "callback");
            Key(w, "cmd");
            w.Int64(m.Command);
            Key(w, "o");
            w.Int(m.Ordinal);
            Key(w, "kind");
            w.String(m.Kind == TCallbackKind::Json ? "json" : "object");
            Key(w, "arg");
            if (m.Arg) JSONText(w, *m.Arg);
            else w.String("null");
          },
          [&](const TRowsMsg& m) {
            Op(w, "rows");
            Key(w, "reader");
            w.Int64(m.Reader);
            Key(w, "rows");
            // Without the columns at hand, write each cell by its own type.
            w.StartArray();
            for (const TWireRow& row : m.Rows) {
              w.StartArray();
              for (const TWireValue& cell : row) WritePayload(w, cell, true);
              w.EndArray();
            }
            w.EndArray();
            Key(w, "eof");
            w.Bool(m.Eof);
          },
          [&](const TOkMsg&) { Op(w, "ok"); },
          [&](const TKeepGoingMsg&) { Op(w, "keep-going"); },
          [&](const TErrorMsg& m) {
            Op(w, "error");
            Key(w, "class");
            Name(w, m.ClassName.empty() ? "Exception" : m.ClassName, "Class name");
            Key(w, "message");
            Str(w, CutMessage(m.Message));
            Key(w, "fatal");
            w.Bool(m.Fatal);
          },
      },
      message);
}

// ---- decoding ----------------------------------------------------------------------

const TJson& Member(const TJson& obj, const char* name) {
  auto it = obj.FindMember(name);
  if (it == obj.MemberEnd()) Bad(std::string("missing \"") + name + "\"");
  return it->value;
}

std::string GetString(const TJson& obj, const char* name, size_t maxLength, bool allowEmpty = false) {
  const TJson& v = Member(obj, name);
  if (!v.IsString()) Bad(std::string("\"") + name + "\" must be a string");
  if (v.GetStringLength() > maxLength) Bad(std::string("\"") + name + "\" is too long");
  if (!allowEmpty && v.GetStringLength() == 0) Bad(std::string("\"") + name + "\" is empty");
  return std::string(v.GetString(), v.GetStringLength());
}

int64_t GetId(const TJson& obj, const char* name) {
  const TJson& v = Member(obj, name);
  if (!v.IsInt64() || v.GetInt64() <= 0) Bad(std::string("\"") + name + "\" must be a positive integer");
  return v.GetInt64();
}

int32_t GetIntIn(const TJson& obj, const char* name, int64_t lo, int64_t hi) {
  const TJson& v = Member(obj, name);
  if (!v.IsInt64() || v.GetInt64() < lo || v.GetInt64() > hi)
    Bad(std::string("\"") + name + "\" must be an integer from " + std::to_string(lo) + " to " +
        std::to_string(hi));
  return static_cast<int32_t>(v.GetInt64());
}

bool GetBool(const TJson& obj, const char* name) {
  const TJson& v = Member(obj, name);
  if (!v.IsBool()) Bad(std::string("\"") + name + "\" must be a boolean");
  return v.GetBool();
}

const TJson& GetArray(const TJson& obj, const char* name) {
  const TJson& v = Member(obj, name);
  if (!v.IsArray()) Bad(std::string("\"") + name + "\" must be an array");
  return v;
}

// The first check of a json value's text: brackets that do not balance are no JSON at all.
void CheckJSONNesting(std::string_view text) {
  const int depth = JSONNestingDepth(text, kMaxJSONDepth);
  if (depth > kMaxJSONDepth) Bad("JSON value nested too deep");
  if (depth < 0) Bad("JSON value text is not valid JSON");
}

TJSONValuePtr ParseJSONText(std::string_view text) {
  CheckJSONNesting(text);
  TJSONValuePtr value = TJSONObject::ParseJSONValue(text);
  if (!value) Bad("JSON value text is not valid JSON");
  return value;
}

// Long strings of the message being decoded, kept out of the document (which refers to
// them) so that they reach their values moved, not copied (one decode per thread at a time).
thread_local std::list<std::string>* tLongStrings = nullptr;
constexpr size_t kLongString = 64 * 1024;

// The characters of a string value, moved out of the message when it is a long one.
std::string TakeString(const TJson& v) {
  if (tLongStrings && v.GetStringLength() >= kLongString)
    for (std::string& text : *tLongStrings)
      if (text.data() == v.GetString()) return std::move(text);
  return std::string(v.GetString(), v.GetStringLength());
}

// The memory of the message being decoded when it has its own, and the message's size.
thread_local const std::shared_ptr<const void>* tMessageMemory = nullptr;
thread_local size_t tMessageSize = 0;

// An embedded value's text (checked by the parse), left where it lies when it is most of a
// message with memory of its own (which then stays as long as the value), else copied.
TWireValue EmbeddedValue(const TJson& v) {
  const std::string_view text(v.GetString(), v.GetStringLength());
  if (tMessageMemory && *tMessageMemory && text.size() >= tMessageSize / 2)
    return TWireValue::JSONTextIn(*tMessageMemory, text);
  return TWireValue::JSONText(std::string(text));
}

// A JSON value kept as its text once the text is known to be one valid JSON value.
TWireValue JSONTextValue(std::string text) {
  CheckJSONNesting(text);
  if (!IsValidJSONText(text)) Bad("JSON value text is not valid JSON");
  return TWireValue::JSONText(std::move(text));
}

TJSONValuePtr GetJSONText(const TJson& obj, const char* name) {
  const TJson& v = Member(obj, name);
  if (!v.IsString()) Bad(std::string("\"") + name + "\" must be JSON text in a string");
  return ParseJSONText(std::string_view(v.GetString(), v.GetStringLength()));
}

// Cells left in the message being decoded (one decode per thread at a time).
thread_local size_t tCellBudget = 0;

// A cell whose column is not known: typed by its JSON kind, fixed by TypeRows.
TWireValue GenericCell(const TJson& v) {
  if (v.IsNull()) return TWireValue::Null(TDataType::WideString);
  if (v.IsBool()) return TWireValue::Boolean(v.GetBool());
  if (v.IsInt64()) return TWireValue::Int64(v.GetInt64());
  if (v.IsNumber()) return TWireValue::Double(v.GetDouble());
  if (v.IsString()) return TWireValue::WideString(std::string(v.GetString(), v.GetStringLength()));
  Bad("a row cell must be a scalar");
}

// The checks every row of a message passes before its cells are read, in this order.
void CheckRowCells(const TJson& r) {
  if (!r.IsArray()) Bad("a row must be an array");
  if (r.Size() > kMaxColumns) Bad("a row has too many cells");
  if (r.Size() > tCellBudget) Bad("too many row cells in one message");
  tCellBudget -= r.Size();
}

std::vector<TWireRow> GenericRows(const TJson& rows) {
  std::vector<TWireRow> out;
  out.reserve(rows.Size());
  for (const TJson& r : rows.GetArray()) {
    CheckRowCells(r);
    TWireRow row;
    row.reserve(r.Size());
    for (const TJson& c : r.GetArray()) row.push_back(GenericCell(c));
    out.push_back(std::move(row));
  }
  return out;
}

TWireValue TypeCell(TWireValue cell, const TColumnDesc& column) {
  if (cell.IsNull()) return TWireValue::Null(column.Type);
  const TDataType from = cell.Type();
  auto mismatch = [&]() -> TWireValue {
    Bad("cell of column '" + column.Name + "' is not of type " + DataTypeName(column.Type));
  };
  switch (column.Type) {
    case TDataType::Int32:
      if (from != TDataType::Int64 || cell.AsInt64() < std::numeric_limits<int32_t>::min() ||
          cell.AsInt64() > std::numeric_limits<int32_t>::max())
        return mismatch();
      return TWireValue::Int32(static_cast<int32_t>(cell.AsInt64()));
    case TDataType::Int64:
      return from == TDataType::Int64 ? std::move(cell) : mismatch();
    case TDataType::Double:
    case TDataType::DateTime: {
      double d;
      if (from == TDataType::Int64) d = static_cast<double>(cell.AsInt64());
      else if (from == TDataType::Double) d = cell.AsDouble();
      else return mismatch();
      return column.Type == TDataType::Double ? TWireValue::Double(d) : TWireValue::DateTime(d);
    }
    case TDataType::Boolean:
      return from == TDataType::Boolean ? std::move(cell) : mismatch();
    case TDataType::WideString:
      return from == TDataType::WideString ? std::move(cell) : mismatch();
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

// A cell read straight into its column's type (one pass, no generic value in between).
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
  if (!v.IsNull() && (v.IsArray() || v.IsObject())) Bad("a row cell must be a scalar");
  Bad("cell of column '" + column.Name + "' is not of type " + DataTypeName(column.Type));
}

std::vector<TWireRow> TypedRows(const TJson& rows, const std::vector<TColumnDesc>& columns) {
  std::vector<TWireRow> out;
  out.reserve(rows.Size());
  for (const TJson& r : rows.GetArray()) {
    CheckRowCells(r);
    if (r.Size() != columns.size()) Bad("row length differs from the column count");
    TWireRow row;
    row.reserve(r.Size());
    for (rapidjson::SizeType i = 0; i < r.Size(); ++i) row.push_back(TypedCell(r[i], columns[i]));
    out.push_back(std::move(row));
  }
  return out;
}

// As TypedCell, into a row block.
void BlockCell(const TJson& v, const TColumnDesc& column, TRowBlock& block) {
  if (v.IsNull()) return block.AddNull();
  switch (column.Type) {
    case TDataType::Int32:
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

// As TypedRows, into a row block: the same checks in the same order.
void TypedRowsInto(const TJson& rows, const std::vector<TColumnDesc>& columns, TRowBlock& block) {
  block.Reset(columns.size());
  for (const TJson& r : rows.GetArray()) {
    CheckRowCells(r);
    if (r.Size() != columns.size()) Bad("row length differs from the column count");
    for (rapidjson::SizeType i = 0; i < r.Size(); ++i) BlockCell(r[i], columns[i], block);
  }
}

// Set while DecodeReply runs: readers' rows go into blocks.
thread_local bool tRowsIntoBlocks = false;

bool BlockHolds(const std::vector<TColumnDesc>& columns) {
  return std::none_of(columns.begin(), columns.end(),
                      [](const TColumnDesc& c) { return c.Type == TDataType::JSONValue; });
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
    if (!type || *type == TDataType::Reader || *type == TDataType::Callback) Bad("bad column type");
    d.Type = *type;
    d.Size = GetIntIn(c, "size", 0, std::numeric_limits<int32_t>::max());
    d.Required = GetBool(c, "required");
    d.ProviderFlags = GetIntIn(c, "flags", 0, 0xFFFF);
    out.push_back(std::move(d));
  }
  return out;
}

std::shared_ptr<TWireReader> ReadReader(const TJson& v) {
  if (!v.IsObject()) Bad("a reader must be an object");
  auto reader = std::make_shared<TWireReader>();
  const TJson& id = Member(v, "id");
  if (!id.IsInt64() || id.GetInt64() < 0) Bad("\"id\" must be an integer >= 0");
  reader->Id = id.GetInt64();
  reader->Columns = ReadColumns(GetArray(v, "cols"));
  if (tRowsIntoBlocks && BlockHolds(reader->Columns)) {
    auto block = std::make_shared<TRowBlock>();
    TypedRowsInto(GetArray(v, "rows"), reader->Columns, *block);
    reader->Block = std::move(block);
  } else {
    reader->Rows = TypedRows(GetArray(v, "rows"), reader->Columns);
  }
  reader->Eof = GetBool(v, "eof");
  if (reader->Eof != (reader->Id == 0)) Bad("a reader has an id exactly when it is not at its end");
  return reader;
}

TWireValue ReadPayload(TDataType type, const TJson& v) {
  if (v.IsNull()) return TWireValue::Null(type);
  switch (type) {
    case TDataType::Int32:
      if (!v.IsInt()) Bad("an int32 must be an integer in range");
      return TWireValue::Int32(v.GetInt());
    case TDataType::Int64:
      if (!v.IsInt64()) Bad("an int64 must be an integer in range");
      return TWireValue::Int64(v.GetInt64());
    case TDataType::Double:
      if (!v.IsNumber()) Bad("a double must be a number");
      return TWireValue::Double(v.GetDouble());
    case TDataType::Boolean:
      if (!v.IsBool()) Bad("a boolean must be true or false");
      return TWireValue::Boolean(v.GetBool());
    case TDataType::WideString:
    case TDataType::AnsiString: {
      if (!v.IsString()) Bad("a string value must be a string");
      std::string s = TakeString(v);
      return type == TDataType::WideString ? TWireValue::WideString(std::move(s))
                                           : TWireValue::AnsiString(std::move(s));
    }
    case TDataType::DateTime:
      if (!v.IsNumber()) Bad("a datetime must be a number");
      return TWireValue::DateTime(v.GetDouble());
    case TDataType::JSONValue:
      if (!v.IsString()) Bad("a json value must be JSON text in a string");
      return JSONTextValue(TakeString(v));
    case TDataType::Reader:
      return TWireValue::Reader(ReadReader(v));
    case TDataType::Callback:
      if (!v.IsInt64() || v.GetInt64() <= 0) Bad("a callback must be a positive integer");
      return TWireValue::Callback(v.GetInt64());
  }
  Bad("unknown type");
}

std::vector<TOrdinalValue> ReadOrdinalValues(const TJson& arr) {
  if (arr.Size() > kMaxParameters) Bad("too many values");
  std::vector<TOrdinalValue> out;
  out.reserve(arr.Size());
  for (const TJson& e : arr.GetArray()) {
    if (!e.IsObject()) Bad("a value must be an object");
    TOrdinalValue ov;
    ov.Ordinal = GetIntIn(e, "o", 0, static_cast<int64_t>(kMaxParameters) - 1);
    const auto type = DataTypeFromName(GetString(e, "t", 16));
    if (!type) Bad("unknown value type");
    const auto embedded = e.FindMember("j");
    if (embedded == e.MemberEnd()) {
      ov.Value = ReadPayload(*type, Member(e, "v"));
    } else {
      // The parse checked the embedded value and left its text here.
      if (*type != TDataType::JSONValue) Bad("only a json value can be embedded (\"j\")");
      if (e.HasMember("v")) Bad("a json value is given both as \"v\" and embedded (\"j\")");
      ov.Value = EmbeddedValue(embedded->value);
    }
    out.push_back(std::move(ov));
  }
  return out;
}

std::vector<TParamDesc> ReadParams(const TJson& arr) {
  if (arr.Size() > kMaxParameters) Bad("too many parameters");
  std::vector<TParamDesc> out;
  for (const TJson& e : arr.GetArray()) {
    if (!e.IsObject()) Bad("a parameter must be an object");
    TParamDesc p;
    p.Name = GetString(e, "name", kMaxNameLength, true);
    const auto type = DataTypeFromName(GetString(e, "type", 16));
    if (!type) Bad("unknown parameter type");
    p.Type = *type;
    const auto dir = DirectionFromName(GetString(e, "dir", 16));
    if (!dir) Bad("unknown parameter direction");
    p.Direction = *dir;
    p.Ordinal = GetIntIn(e, "ordinal", 0, static_cast<int64_t>(kMaxParameters) - 1);
    if (p.Ordinal != static_cast<int32_t>(out.size())) Bad("parameter ordinals must count from 0");
    out.push_back(std::move(p));
  }
  return out;
}

// The message limit is optional (a server that does not name it takes single frames); a
// limit outside the range a server may set is refused.
TAuthDoneMsg ReadAuthDone(const TJson& doc) {
  TAuthDoneMsg m{GetString(doc, "scram", kMaxAuthMessageLength)};
  if (doc.HasMember("embedded-json")) m.EmbeddedJSON = GetBool(doc, "embedded-json");
  const auto it = doc.FindMember("max-message");
  if (it == doc.MemberEnd()) return m;
  const TJson& v = it->value;
  if (!v.IsUint64() || v.GetUint64() < kMinMaxMessageSize || v.GetUint64() > kMaxMaxMessageSize)
    Bad("\"max-message\" must be an integer from " + std::to_string(kMinMaxMessageSize) + " to " +
        std::to_string(kMaxMaxMessageSize));
  m.MaxMessage = v.GetUint64();
  return m;
}

TMessage DecodeBody(const TJson& doc) {
  const std::string op = GetString(doc, "op", 32);
  // The messages of every call first.
  if (op == "execute") return TExecuteMsg{GetId(doc, "cmd"), ReadOrdinalValues(GetArray(doc, "args"))};
  if (op == "result") return TResultMsg{GetId(doc, "cmd"), ReadOrdinalValues(GetArray(doc, "values"))};
  if (op == "auth-start") return TAuthStartMsg{GetString(doc, "scram", kMaxAuthMessageLength)};
  if (op == "auth-finish") return TAuthFinishMsg{GetString(doc, "scram", kMaxAuthMessageLength)};
  if (op == "auth-challenge") return TAuthChallengeMsg{GetString(doc, "scram", kMaxAuthMessageLength)};
  if (op == "auth-done") return ReadAuthDone(doc);
  if (op == "prepare") return TPrepareMsg{GetString(doc, "text", kMaxNameLength), GetString(doc, "kind", kMaxNameLength)};
  if (op == "callback-result") return TCallbackResultMsg{GetJSONText(doc, "v")};
  if (op == "callback-error")
    return TCallbackErrorMsg{GetString(doc, "class", kMaxNameLength),
                             GetString(doc, "message", kMaxErrorMessageLength, true)};
  if (op == "fetch") return TFetchMsg{GetId(doc, "reader")};
  if (op == "close-reader") return TCloseReaderMsg{GetId(doc, "reader")};
  if (op == "close-command") return TCloseCommandMsg{GetId(doc, "cmd")};
  if (op == "bye") return TByeMsg{};
  if (op == "prepared") return TPreparedMsg{GetId(doc, "cmd"), ReadParams(GetArray(doc, "params"))};
  if (op == "callback") {
    TCallbackMsg m;
    m.Command = GetId(doc, "cmd");
    m.Ordinal = GetIntIn(doc, "o", 0, static_cast<int64_t>(kMaxParameters) - 1);
    const std::string kind = GetString(doc, "kind", 16);
    if (kind == "json") m.Kind = TCallbackKind::Json;
    else if (kind == "object") m.Kind = TCallbackKind::Object;
    else Bad("unknown callback kind");
    m.Arg = GetJSONText(doc, "arg");
    return m;
  }
  if (op == "rows")
    return TRowsMsg{GetId(doc, "reader"), GenericRows(GetArray(doc, "rows")), GetBool(doc, "eof"), {}};
  if (op == "ok") return TOkMsg{};
  if (op == "keep-going") return TKeepGoingMsg{};
  if (op == "error")
    return TErrorMsg{GetString(doc, "class", kMaxNameLength),
                     GetString(doc, "message", kMaxErrorMessageLength, true), GetBool(doc, "fatal")};
  Bad("unknown op \"" + op + "\"");
}

// A chunk whose rows are encoded already is copied into place, not walked by the writer.
void EncodeEncodedRows(const TRowsMsg& m, std::string& out) {
  out.append("{\"op\":\"rows\",\"reader\":");
  char id[24];
  out.append(id, static_cast<size_t>(std::to_chars(id, id + sizeof id, m.Reader).ptr - id));
  out.append(",\"rows\":[");
  out.append(m.EncodedRows);
  out.append(m.Eof ? "],\"eof\":true}" : "],\"eof\":false}");
}

}  // namespace

const char* MessageOpName(const TMessage& message) {
  static constexpr const char* kNames[] = {
      "auth-start", "auth-finish", "prepare", "execute", "callback-result", "callback-error",
      "fetch", "close-reader", "close-command", "bye", "auth-challenge", "auth-done",
      "prepared", "result", "callback", "rows", "ok", "error", "keep-going"};
  static_assert(std::size(kNames) == std::variant_size_v<TMessage>);
  return kNames[message.index()];
}

void EncodeMessage(const TMessage& message, std::string& out, TJSONForm jsonForm) {
  if (EncodeSmallCall(message, out)) return;
  EncodeMessageGeneral(message, out, jsonForm);
}

void EncodeMessageGeneral(const TMessage& message, std::string& out, TJSONForm jsonForm) {
  if (const auto* rows = std::get_if<TRowsMsg>(&message); rows && !rows->EncodedRows.empty()) {
    out.reserve(out.size() + rows->EncodedRows.size() + 64);
    return EncodeEncodedRows(*rows, out);
  }
  const size_t start = out.size();
  try {
    TStringOut stream{out};
    TWriter w(stream);
    w.StartObject();
    WriteBody(w, message, jsonForm);
    w.EndObject();
  } catch (...) {
    out.resize(start);  // leave no half message behind
    throw;
  }
}

void EncodeMessageLeavingOut(const TMessage& message, std::string& out, TJSONForm jsonForm, size_t minSize,
                             std::vector<TOutsideText>& outside) {
  const size_t listed = outside.size();
  TLeaveOut leaveOut{minSize, outside};
  TLeaveOut* const outer = tLeaveOut;
  tLeaveOut = &leaveOut;
  try {
    EncodeMessage(message, out, jsonForm);
  } catch (...) {
    tLeaveOut = outer;
    outside.resize(listed);  // the message was not written: nothing of it is left out either
    throw;
  }
  tLeaveOut = outer;
}

size_t EncodedSizeHint(const TMessage& message) {
  const std::vector<TOrdinalValue>* values = nullptr;
  if (const auto* call = std::get_if<TExecuteMsg>(&message)) values = &call->Args;
  else if (const auto* result = std::get_if<TResultMsg>(&message)) values = &result->Values;
  size_t size = 256;
  if (!values) return size;
  for (const TOrdinalValue& ov : *values) {
    size += 64;
    const TWireValue& v = ov.Value;
    if (v.IsNull()) continue;
    if (v.Type() == TDataType::JSONValue && v.HasJSONText()) size += v.AsJSONText().size();
    else if (v.Type() == TDataType::WideString || v.Type() == TDataType::AnsiString) size += v.AsString().size();
  }
  return size;
}

void EncodeMessageFrame(const TMessage& message, std::string& out, size_t maxMessage, TJSONForm jsonForm) {
  const size_t start = out.size();
  // A new frame's room at once rather than in steps as the text grows.
  if (start == 0) out.reserve(kFrameHeaderSize + EncodedSizeHint(message));
  out.append(kFrameHeaderSize, '\0');
  try {
    EncodeMessage(message, out, jsonForm);
  } catch (...) {
    out.resize(start);
    throw;
  }
  FrameInPlace(out, start, maxMessage);
}

namespace {

// The reader's stack, where it unescapes each string: a small one in the thread's own
// buffer, a large one (a long string) on the heap, where it grows in place and goes when
// the decode ends. (A pool would keep every size it grew through until then.)
class TReaderStackAllocator {
 public:
  static const bool kNeedFree = true;
  void* Malloc(size_t size) { return Realloc(nullptr, 0, size); }
  void* Realloc(void* old, size_t oldSize, size_t newSize) {
    if (old == Buffer()) {
      if (newSize <= kBufferSize) return old;
      void* grown = std::malloc(newSize);
      if (!grown) throw std::bad_alloc();
      std::memcpy(grown, old, oldSize);
      tBufferInUse = false;
      return grown;
    }
    if (!old && newSize <= kBufferSize && !tBufferInUse) {
      tBufferInUse = true;
      return Buffer();
    }
    if (newSize == 0) {
      std::free(old);
      return nullptr;
    }
    void* grown = std::realloc(old, newSize);
    if (!grown) throw std::bad_alloc();
    return grown;
  }
  static void Free(void* p) {
    if (p == Buffer()) tBufferInUse = false;
    else std::free(p);
  }

 private:
  static constexpr size_t kBufferSize = 4 * 1024;
  static char* Buffer() {
    thread_local char buffer[kBufferSize];
    return buffer;
  }
  static thread_local bool tBufferInUse;
};
thread_local bool TReaderStackAllocator::tBufferInUse = false;

// Builds the document from reader events, converting each number's text itself
// (std::from_chars is exact): the reader's own full-precision conversion misbehaves on
// long runs of zero digits, which any peer could send. An embedded json value is checked
// when its name comes and read as a stand-in null; the document gets its text, referred to
// where it lies.
template <class Doc>
struct TDocumentBuilder {
  Doc& D;
  std::list<std::string>& LongStrings;
  TMessageStream& Stream;
  TEmbeddedJSON& Embedded;

  bool Null() {
    if (!Embedded.Awaiting()) return D.Null();
    const std::string_view text = Embedded.TakeText();
    return D.String(text.data(), static_cast<rapidjson::SizeType>(text.size()), false);
  }
  bool Bool(bool b) { return D.Bool(b); }
  bool Int(int i) { return D.Int(i); }
  bool Uint(unsigned u) { return D.Uint(u); }
  bool Int64(int64_t i) { return D.Int64(i); }
  bool Uint64(uint64_t u) { return D.Uint64(u); }
  bool Double(double d) { return D.Double(d); }
  bool String(const char* s, rapidjson::SizeType n, bool copy) {
    if (n < kLongString) return D.String(s, n, copy);
    // The document refers to the text rather than keeping a copy of its own.
    LongStrings.emplace_back(s, n);
    return D.String(LongStrings.back().data(), n, false);
  }
  bool StartObject() { return Open() && D.StartObject(); }
  bool Key(const char* s, rapidjson::SizeType n, bool copy) {
    if (!Embedded.EnvelopeKey(std::string_view(s, n), Depth, Stream.Tell())) return false;
    if (Embedded.Awaiting()) Stream.StandIn(Embedded.Start(), Embedded.End());
    return D.Key(s, n, copy);
  }
  bool EndObject(rapidjson::SizeType n) {
    --Depth;
    return D.EndObject(n);
  }
  bool StartArray() { return Open() && D.StartArray(); }
  bool EndArray(rapidjson::SizeType n) {
    --Depth;
    return D.EndArray(n);
  }
  bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
    const char* end = s + n;
    if (std::string_view(s, n).find_first_of(".eE") == std::string_view::npos) {
      if (*s == '-') {
        int64_t v = 0;
        auto [p, ec] = std::from_chars(s, end, v);
        if (ec == std::errc() && p == end) return D.Int64(v);
      } else {
        uint64_t v = 0;
        auto [p, ec] = std::from_chars(s, end, v);
        if (ec == std::errc() && p == end) return D.Uint64(v);
      }
    }
    double d = 0;
    auto [p, ec] = std::from_chars(s, end, d);
    // Out of range is refused rather than turned into infinity.
    return ec == std::errc() && p == end && std::isfinite(d) && D.Double(d);
  }
  // The reader recurses once per level: the nesting is bounded as it opens, before the
  // level is read.
  int Depth = 0;
  bool TooDeep = false;
  bool Open() {
    if (++Depth <= kMaxEnvelopeDepth) return true;
    TooDeep = true;
    return false;
  }
};

using TDoc = rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<>,
                                        rapidjson::MemoryPoolAllocator<>>;

// What the error of a message whose embedded value is no json value's text is, as its
// string form would have got: bytes that are no UTF-8 (anywhere from the value on) would
// have failed the message itself.
[[noreturn]] void BadEmbedded(std::string_view json, size_t start, TEmbeddedJSON::TFault fault) {
  if (fault == TEmbeddedJSON::TFault::TooDeep) Bad("JSON value nested too deep");
  if (fault == TEmbeddedJSON::TFault::NotUtf8 || !IsValidUtf8(json.data() + start, json.size() - start))
    Bad(std::string("invalid JSON: ") + rapidjson::GetParseError_En(rapidjson::kParseErrorStringInvalidEncoding));
  Bad("JSON value text is not valid JSON");
}

// Parses one frame's JSON text into a document and hands it to decode.
template <class F>
TMessage WithDocument(std::string_view json, const std::shared_ptr<const void>& memory, F&& decode) {
  // Small messages parse in per-thread buffers: no heap work on the way of a call.
  thread_local char valueBuffer[16 * 1024];
  thread_local char parseBuffer[4 * 1024];  // the document's own stack
  rapidjson::MemoryPoolAllocator<> valueAllocator(valueBuffer, sizeof valueBuffer);
  rapidjson::MemoryPoolAllocator<> parseAllocator(parseBuffer, sizeof parseBuffer);
  TDoc doc(&valueAllocator, 1024, &parseAllocator);
  // A NUL would read as the end of the text and hide what follows it.
  if (json.find('\0') != std::string_view::npos) Bad("invalid JSON: a NUL byte");
  TMessageStream stream(json.data(), json.size());
  TReaderStackAllocator stackAllocator;
  rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, TReaderStackAllocator> reader(&stackAllocator);
  std::list<std::string> longStrings;  // stays unallocated while there are none
  TEmbeddedJSON embedded(json);
  TDocumentBuilder<TDoc> handler{doc, longStrings, stream, embedded};
  rapidjson::ParseResult result;
  auto parse = [&](TDoc&) {
    result = reader.Parse<rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseValidateEncodingFlag>(
        stream, handler);
    return !result.IsError();
  };
  doc.Populate(parse);
  if (handler.TooDeep) Bad("nested too deep");
  if (embedded.Fault() != TEmbeddedJSON::TFault::None) BadEmbedded(json, embedded.Start(), embedded.Fault());
  // A word such as 01 or truefalse reads as one value and then fails the message right after it.
  if (result.IsError() && result.Offset() == embedded.End())
    BadEmbedded(json, embedded.Start(), TEmbeddedJSON::TFault::Invalid);
  if (result.IsError())
    Bad(std::string("invalid JSON: ") + rapidjson::GetParseError_En(result.Code()));
  if (!doc.IsObject()) Bad("a frame must hold a JSON object");
  tCellBudget = kMaxCellsPerMessage;
  tLongStrings = &longStrings;
  tMessageMemory = &memory;
  tMessageSize = json.size();
  struct TForget {
    ~TForget() {
      tLongStrings = nullptr;
      tMessageMemory = nullptr;
    }
  } forget;
  return decode(doc);
}

}  // namespace

TMessage DecodeMessage(std::string_view json, const std::shared_ptr<const void>& memory) {
  TMessage message;
  if (DecodeSmallCall(json, message)) return message;
  message = DecodeMessageGeneral(json, memory);
  return message;
}

TMessage DecodeMessageGeneral(std::string_view json, const std::shared_ptr<const void>& memory) {
  return WithDocument(json, memory, [](const auto& doc) { return DecodeBody(doc); });
}

namespace {

TMessage DecodeReplyWhole(std::string_view json) {
  struct TScope {
    TScope() { tRowsIntoBlocks = true; }
    ~TScope() { tRowsIntoBlocks = false; }
  } scope;
  return DecodeMessage(json);
}

}  // namespace

TMessage DecodeReply(std::string_view json) {
  // A reader's first chunk, inline in a result, is most of the message: its rows are read
  // the way fetched rows are, the rest of the message as ever.
  if (auto message = DecodeResultRows(json, DecodeReplyWhole)) return std::move(*message);
  return DecodeReplyWhole(json);
}

void TypeRows(const std::vector<TColumnDesc>& columns, std::vector<TWireRow>& rows) {
  for (TWireRow& row : rows) {
    if (row.size() != columns.size()) Bad("row length differs from the column count");
    for (size_t i = 0; i < row.size(); ++i) row[i] = TypeCell(std::move(row[i]), columns[i]);
  }
}

void EncodeRows(const std::vector<TColumnDesc>& columns, const std::vector<TWireRow>& rows,
                std::string& out) {
  TStringOut stream{out};
  TWriter w(stream);
  WriteRows(w, columns, rows);
}

size_t EncodedRowSize(const std::vector<TColumnDesc>& columns, const TWireRow& row) {
  thread_local std::string scratch;
  scratch.clear();
  TStringOut stream{scratch};
  TWriter w(stream);
  w.StartArray();  // the row's own brackets; the separator comma is one more byte
  if (row.size() != columns.size()) throw EWireProtocolError("Row length differs from the column count");
  for (size_t i = 0; i < row.size(); ++i) WritePayload(w, row[i], true);
  w.EndArray();
  return scratch.size() + 1;
}

namespace {

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

}  // namespace

TJSONTextShape ScanJSONText(std::string_view json, int limit) {
  int depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  size_t firstEnd = std::string_view::npos;  // where the first bracketed value or string ends
  for (size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') {
        inString = false;
        if (depth == 0 && firstEnd == std::string_view::npos) firstEnd = i;
      }
      continue;
    }
    switch (c) {
      case '"': inString = true; break;
      case '{':
      case '[':
        if (++depth > deepest) deepest = depth;
        if (deepest > limit) return {deepest, false};
        break;
      case '}':
      case ']':
        if (--depth < 0) return {-1, false};
        if (depth == 0 && firstEnd == std::string_view::npos) firstEnd = i;
        break;
      default: break;
    }
  }
  if (depth != 0 || inString) return {-1, false};
  TJSONTextShape shape{deepest, false};
  if (json.empty() || std::memchr(json.data(), '\0', json.size())) return shape;
  const char first = json.front();
  if (first == '{' || first == '[' || first == '"') shape.StandsAlone = firstEnd == json.size() - 1;
  else shape.StandsAlone = std::all_of(json.begin(), json.end(), IsWordChar);
  return shape;
}

int JSONNestingDepth(std::string_view json, int limit) { return ScanJSONText(json, limit).Depth; }

}  // namespace ds::wire

/*
 * Writes a TMessage as the members of a JSON object that the caller has opened: the kind held by
 * the variant selects a Write overload, which puts "op" first and then the fields.
 * WriteEncodedRows goes round the writer and appends a whole object, braces included, about rows
 * encoded beforehand. A limit that raises can leave the output half written, so the text must be
 * dropped after an exception.
 */
#include "platform/wire/MessageWriter.h"

#include <charconv>

#include "platform/wire/ValueWriter.h"
#include "platform/wire/WireErrors.h"
#include "platform/wire/WireLimits.h"

namespace ds::wire {
namespace {

// One Write per message kind: its "op" and then its fields, in the order the wire has them.

void Op(TMessageWriter& w, const char* op) {
  // The "op" has to lead the object: DecodeResultRows recognises a result by the exact opening
  // {"op":"result", and leaves other text to the general decoder.
  WriteKey(w, "op");
  w.String(op);
}

void WriteScram(TMessageWriter& w, const char* op, const std::string& scram) {
  // The reader applies the same limit, so a longer text fails here rather than at the peer.
  if (scram.size() > kMaxAuthMessageLength) throw EWireProtocolError("SCRAM message is too long");
  Op(w, op);
  WriteKey(w, "scram");
  WriteString(w, scram);
}

void WriteId(TMessageWriter& w, const char* name, int64_t id) {
  WriteKey(w, name);
  w.Int64(id);
}

void WriteErrorFields(TMessageWriter& w, const std::string& className, const std::string& message) {
  WriteKey(w, "class");
  // The reader refuses an empty "class", hence the substitute name; an empty "message" it accepts.
  WriteName(w, className.empty() ? "Exception" : className, "Class name");
  WriteKey(w, "message");
  WriteString(w, CutMessage(message));
}

// A json value as its text in a string, or the string "null" when there is none.
void WriteOptionalJSON(TMessageWriter& w, const char* name, const TJSONValuePtr& value) {
  // A null pointer gives a string holding the word null, not a JSON null, because GetJSONText
  // takes strings only.
  WriteKey(w, name);
  if (value) WriteJSONText(w, *value);
  else w.String("null");
}

void Write(TMessageWriter& w, const TAuthStartMsg& m) { WriteScram(w, "auth-start", m.Scram); }
void Write(TMessageWriter& w, const TAuthFinishMsg& m) { WriteScram(w, "auth-finish", m.Scram); }
void Write(TMessageWriter& w, const TAuthChallengeMsg& m) { WriteScram(w, "auth-challenge", m.Scram); }

void Write(TMessageWriter& w, const TAuthDoneMsg& m) {
  WriteScram(w, "auth-done", m.Scram);
  WriteKey(w, "max-message");
  // Written even at its default. ReadAuthDone refuses a value outside kMinMaxMessageSize to
  // kMaxMaxMessageSize, so MaxMessage must already lie in that range.
  w.Uint64(m.MaxMessage);
  // Left out when false, which is what the reader assumes for an absent member.
  if (m.EmbeddedJSON) {
    WriteKey(w, "embedded-json");
    w.Bool(true);
  }
}

void Write(TMessageWriter& w, const TPrepareMsg& m) {
  Op(w, "prepare");
  WriteKey(w, "kind");
  WriteName(w, m.Kind, "Command type");
  WriteKey(w, "text");
  WriteName(w, m.Text, "Command text");
}

// A call and its result: the command and the values, under the name each gives them.
void WriteCommandValues(TMessageWriter& w, const char* op, int64_t command, const char* name,
                        const std::vector<TOrdinalValue>& values) {
  Op(w, op);
  WriteId(w, "cmd", command);
  WriteKey(w, name);
  WriteOrdinalValues(w, values);
}

void Write(TMessageWriter& w, const TExecuteMsg& m) { WriteCommandValues(w, "execute", m.Command, "args", m.Args); }

void Write(TMessageWriter& w, const TCallbackResultMsg& m) {
  Op(w, "callback-result");
  WriteOptionalJSON(w, "v", m.Value);
}

void Write(TMessageWriter& w, const TCallbackErrorMsg& m) {
  Op(w, "callback-error");
  WriteErrorFields(w, m.ClassName, m.Message);
}

void Write(TMessageWriter& w, const TFetchMsg& m) {
  Op(w, "fetch");
  WriteId(w, "reader", m.Reader);
}

void Write(TMessageWriter& w, const TCloseReaderMsg& m) {
  Op(w, "close-reader");
  WriteId(w, "reader", m.Reader);
}

void Write(TMessageWriter& w, const TCloseCommandMsg& m) {
  Op(w, "close-command");
  WriteId(w, "cmd", m.Command);
}

void Write(TMessageWriter& w, const TByeMsg&) { Op(w, "bye"); }

void WriteParam(TMessageWriter& w, const TParamDesc& p) {
  w.StartObject();
  WriteKey(w, "name");
  WriteName(w, p.Name, "Parameter name");
  WriteKey(w, "type");
  w.String(DataTypeName(p.Type));
  WriteKey(w, "dir");
  w.String(DirectionName(p.Direction));
  WriteKey(w, "ordinal");
  w.Int(p.Ordinal);
  w.EndObject();
}

void Write(TMessageWriter& w, const TPreparedMsg& m) {
  Op(w, "prepared");
  WriteId(w, "cmd", m.Command);
  WriteKey(w, "params");
  if (m.Params.size() > kMaxParameters) throw EWireProtocolError("Too many parameters");
  w.StartArray();
  // Elements go out in vector order, and ReadParams demands ordinal 0 first, then 1 and so on, so
  // Params must be in ordinal order without gaps.
  for (const TParamDesc& p : m.Params) WriteParam(w, p);
  w.EndArray();
}

void Write(TMessageWriter& w, const TResultMsg& m) { WriteCommandValues(w, "result", m.Command, "values", m.Values); }

void Write(TMessageWriter& w, const TCallbackMsg& m) {
  Op(w, "callback");
  WriteId(w, "cmd", m.Command);
  WriteKey(w, "o");
  w.Int(m.Ordinal);
  WriteKey(w, "kind");
  // Any kind but Json is written as "object", so a new TCallbackKind needs its own case here and
  // in ReadCallback.
  w.String(m.Kind == TCallbackKind::Json ? "json" : "object");
  WriteOptionalJSON(w, "arg", m.Arg);
}

// This overload reads Rows alone; rows held in EncodedRows reach the wire through
// WriteEncodedRows.
void Write(TMessageWriter& w, const TRowsMsg& m) {
  Op(w, "rows");
  WriteId(w, "reader", m.Reader);
  WriteKey(w, "rows");
  // Without the columns at hand, write each cell by its own type.
  w.StartArray();
  for (const TWireRow& row : m.Rows) {
    w.StartArray();
    for (const TWireValue& cell : row) WritePayload(w, cell, true);
    w.EndArray();
  }
  w.EndArray();
  WriteKey(w, "eof");
  w.Bool(m.Eof);
}

void Write(TMessageWriter& w, const TOkMsg&) { Op(w, "ok"); }
void Write(TMessageWriter& w, const TKeepGoingMsg&) { Op(w, "keep-going"); }

void Write(TMessageWriter& w, const TErrorMsg& m) {
  Op(w, "error");
  WriteErrorFields(w, m.ClassName, m.Message);
  WriteKey(w, "fatal");
  w.Bool(m.Fatal);
}

}  // namespace

void WriteMessageBody(TMessageWriter& w, const TMessage& message) {
  // The lambda is compiled for each alternative, so a kind added to TMessage without a Write
  // overload fails to build.
  std::visit([&](const auto& m) { Write(w, m); }, message);
}

// EncodedRows must be row arrays joined by commas, without the outer brackets, and is not checked.
// With reader 5, rows [1],[2] and Eof set, the text appended is
// {"op":"rows","reader":5,"rows":[[1],[2]],"eof":true}.
void WriteEncodedRows(const TRowsMsg& m, std::string& out) {
  out.append("{\"op\":\"rows\",\"reader\":");
  // The longest int64_t, -9223372036854775808, takes 20 characters, so the conversion cannot run
  // out of room.
  char id[24];
  // to_chars writes no terminating NUL, so the length comes from the end pointer it returns.
  out.append(id, static_cast<size_t>(std::to_chars(id, id + sizeof id, m.Reader).ptr - id));
  out.append(",\"rows\":[");
  out.append(m.EncodedRows);
  out.append(m.Eof ? "],\"eof\":true}" : "],\"eof\":false}");
}

}  // namespace ds::wire

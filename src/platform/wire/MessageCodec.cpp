#include "platform/wire/MessageCodec.h"

#include "platform/wire/Frame.h"
#include "platform/wire/MessageDocument.h"
#include "platform/wire/MessageFields.h"
#include "platform/wire/MessageReader.h"
#include "platform/wire/MessageWriter.h"
#include "platform/wire/ResultRowsDecoder.h"
#include "platform/wire/CellTyping.h"
#include "platform/wire/SmallCallCodec.h"
#include "platform/wire/ValueWriter.h"
#include "platform/wire/WireErrors.h"

// The codec's entry points. The text of a message is written by MessageWriter (one Write
// per message kind) on ValueWriter, and read by MessageDocument (the parse), MessageReader
// (one message per "op") and ValueReader, ReaderRows and CellTyping below it. Small calls
// take their own straight way (SmallCallCodec) and a result's inline rows another
// (ResultRowsDecoder).

namespace ds::wire {
namespace {

void EncodeGeneral(const TMessage& message, std::string& out, TJSONForm jsonForm, TLeaveOut leaveOut) {
  if (const auto* rows = std::get_if<TRowsMsg>(&message); rows && !rows->EncodedRows.empty()) {
    out.reserve(out.size() + rows->EncodedRows.size() + 64);
    return WriteEncodedRows(*rows, out);
  }
  const size_t start = out.size();
  try {
    TStringOut stream{out};
    TMessageWriter w(stream, jsonForm, leaveOut);
    w.StartObject();
    WriteMessageBody(w, message);
    w.EndObject();
  } catch (...) {
    out.resize(start);  // leave no half message behind
    throw;
  }
}

TMessage DecodeGeneral(std::string_view json, const std::shared_ptr<const void>* memory, bool rowsIntoBlocks) {
  TMessageDocument document(json);
  TDecodeContext context;
  context.LongStrings = &document.LongStrings();
  context.Memory = memory;
  context.MessageSize = json.size();
  context.RowsIntoBlocks = rowsIntoBlocks;
  return ReadMessageBody(document.Root(), context);
}

TMessage DecodeReplyWhole(std::string_view json) {
  TMessage message;
  if (DecodeSmallCall(json, message)) return message;
  return DecodeGeneral(json, nullptr, true);
}

}  // namespace

// The names stand in the order of TMessage's alternatives, because the index picks the name. The
// assertion compares only the counts, so a new message type must be added at the matching place.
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
  EncodeGeneral(message, out, jsonForm, {});
}

void EncodeMessageGeneral(const TMessage& message, std::string& out, TJSONForm jsonForm) {
  EncodeGeneral(message, out, jsonForm, {});
}

void EncodeMessageLeavingOut(const TMessage& message, std::string& out, TJSONForm jsonForm, size_t minSize,
                             std::vector<TOutsideText>& outside) {
  if (EncodeSmallCall(message, out)) return;
  const size_t listed = outside.size();
  try {
    EncodeGeneral(message, out, jsonForm, TLeaveOut{minSize, &outside});
  } catch (...) {
    outside.resize(listed);  // the message was not written: nothing of it is left out either
    throw;
  }
}

// An estimate for reserving memory, not a limit. A call with one string argument of 1000 bytes
// gives 256 + 64 + 1000 = 1320; escaping may make the real text longer, and the string then grows
// as usual.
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

// Appends a placeholder for the header, then the text, and has FrameInPlace fill in the header or
// split the text into several frames. If any step throws, out is cut back to what it held before.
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
  // Stands outside the try block because it removes everything from start on itself before it
  // throws.
  FrameInPlace(out, start, maxMessage);
}

TMessage DecodeMessage(std::string_view json, const std::shared_ptr<const void>& memory) {
  TMessage message;
  if (DecodeSmallCall(json, message)) return message;
  return DecodeGeneral(json, &memory, false);
}

TMessage DecodeMessageGeneral(std::string_view json, const std::shared_ptr<const void>& memory) {
  return DecodeGeneral(json, &memory, false);
}

TMessage DecodeReply(std::string_view json) {
  // A reader's first chunk, inline in a result, is most of the message: its rows are read
  // the way fetched rows are, the rest of the message as ever.
  if (auto message = DecodeResultRows(json, DecodeReplyWhole)) return std::move(*message);
  return DecodeReplyWhole(json);
}

// Converts the rows in place, each cell moved through TypeCell. In a double column the int64 5
// becomes 5.0; a string there is an error.
void TypeRows(const std::vector<TColumnDesc>& columns, std::vector<TWireRow>& rows) {
  for (TWireRow& row : rows) {
    if (row.size() != columns.size()) Bad("row length differs from the column count");
    for (size_t i = 0; i < row.size(); ++i) row[i] = TypeCell(std::move(row[i]), columns[i]);
  }
}

void EncodeRows(const std::vector<TColumnDesc>& columns, const std::vector<TWireRow>& rows,
                std::string& out) {
  TStringOut stream{out};
  TMessageWriter w(stream);
  WriteRows(w, columns, rows);
}

size_t EncodedRowSize(const std::vector<TColumnDesc>& columns, const TWireRow& row) {
  thread_local std::string scratch;  // room only: nothing of one call is read by the next
  scratch.clear();
  TStringOut stream{scratch};
  TMessageWriter w(stream);
  w.StartArray();  // the row's own brackets; the separator comma is one more byte
  if (row.size() != columns.size()) throw EWireProtocolError("Row length differs from the column count");
  for (size_t i = 0; i < row.size(); ++i) WritePayload(w, row[i], true);
  w.EndArray();
  return scratch.size() + 1;
}

}  // namespace ds::wire

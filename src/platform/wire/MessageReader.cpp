/*
 * Turns a parsed document into the TMessage variant: the "op" text is compared with the known
 * names in turn, and the matching branch builds its struct from checked fields. The first bad
 * field raises, so a partly read message is never returned. Members that a branch does not ask for
 * are ignored here. The context is handed on to the readers of values and rows.
 */
#include "platform/wire/MessageReader.h"

#include "platform/wire/JSONValueText.h"
#include "platform/wire/MessageFields.h"
#include "platform/wire/ReaderRows.h"
#include "platform/wire/ValueReader.h"

namespace ds::wire {
namespace {

// The value travels as JSON text inside a string and is parsed a second time: the string "[1,2]"
// yields an array of two numbers, while a bare array in its place is refused.
TJSONValuePtr GetJSONText(const TJson& obj, const char* name) {
  const TJson& v = Member(obj, name);
  if (!v.IsString()) Bad(std::string("\"") + name + "\" must be JSON text in a string");
  return ParseJSONText(std::string_view(v.GetString(), v.GetStringLength()));
}

std::vector<TParamDesc> ReadParams(const TJson& arr) {
  if (arr.Size() > kMaxParameters) Bad("too many parameters");
  std::vector<TParamDesc> out;
  for (const TJson& e : arr.GetArray()) {
    if (!e.IsObject()) Bad("a parameter must be an object");
    TParamDesc p;
    // The name alone may be empty; an empty type or direction is refused by GetString.
    p.Name = GetString(e, "name", kMaxNameLength, true);
    const auto type = DataTypeFromName(GetString(e, "type", 16));
    if (!type) Bad("unknown parameter type");
    p.Type = *type;
    const auto dir = DirectionFromName(GetString(e, "dir", 16));
    if (!dir) Bad("unknown parameter direction");
    p.Direction = *dir;
    p.Ordinal = GetIntIn(e, "ordinal", 0, static_cast<int64_t>(kMaxParameters) - 1);
    // out.size() is the index of the element being read, so ordinals 0, 1, 2 pass, while 0, 2 or
    // 0, 0 fail at the second element. Position and ordinal are therefore equal in the returned
    // list.
    if (p.Ordinal != static_cast<int32_t>(out.size())) Bad("parameter ordinals must count from 0");
    out.push_back(std::move(p));
  }
  return out;
}

// The message limit is optional (a server that does not name it takes single frames); a
// limit outside the range a server may set is refused.
TAuthDoneMsg ReadAuthDone(const TJson& doc) {
  // Only Scram is set here; the other fields keep their defaults unless the server names them.
  TAuthDoneMsg m{GetString(doc, "scram", kMaxAuthMessageLength)};
  // Read before the early return below, so that it also counts when the server gives no limit.
  if (doc.HasMember("embedded-json")) m.EmbeddedJSON = GetBool(doc, "embedded-json");
  const auto it = doc.FindMember("max-message");
  if (it == doc.MemberEnd()) return m;
  const TJson& v = it->value;
  // IsUint64 refuses negative numbers and fractions before GetUint64 is called; both bounds are
  // themselves accepted.
  if (!v.IsUint64() || v.GetUint64() < kMinMaxMessageSize || v.GetUint64() > kMaxMaxMessageSize)
    Bad("\"max-message\" must be an integer from " + std::to_string(kMinMaxMessageSize) + " to " +
        std::to_string(kMaxMaxMessageSize));
  m.MaxMessage = v.GetUint64();
  return m;
}

TCallbackMsg ReadCallback(const TJson& doc) {
  TCallbackMsg m;
  m.Command = GetId(doc, "cmd");
  // Only the range is checked, as the command's own parameter list is not at hand.
  m.Ordinal = GetIntIn(doc, "o", 0, static_cast<int64_t>(kMaxParameters) - 1);
  const std::string kind = GetString(doc, "kind", 16);
  if (kind == "json") m.Kind = TCallbackKind::Json;
  else if (kind == "object") m.Kind = TCallbackKind::Object;
  else Bad("unknown callback kind");
  m.Arg = GetJSONText(doc, "arg");
  return m;
}

}  // namespace

TMessage ReadMessageBody(const TJson& doc, TDecodeContext& context) {
  // The cap also bounds the text that the unknown-op error at the end repeats.
  const std::string op = GetString(doc, "op", 32);
  // The messages of every call first.
  if (op == "execute") return TExecuteMsg{GetId(doc, "cmd"), ReadOrdinalValues(GetArray(doc, "args"), context)};
  // Braces evaluate their initialisers from left to right, so a bad "cmd" is reported before the
  // values are read.
  if (op == "result") return TResultMsg{GetId(doc, "cmd"), ReadOrdinalValues(GetArray(doc, "values"), context)};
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
  if (op == "callback") return ReadCallback(doc);
  // The trailing empty initialiser leaves EncodedRows empty, so a decoded message has its rows in
  // Rows.
  if (op == "rows")
    return TRowsMsg{GetId(doc, "reader"), GenericRows(GetArray(doc, "rows"), context), GetBool(doc, "eof"), {}};
  if (op == "ok") return TOkMsg{};
  if (op == "keep-going") return TKeepGoingMsg{};
  if (op == "error")
    return TErrorMsg{GetString(doc, "class", kMaxNameLength),
                     GetString(doc, "message", kMaxErrorMessageLength, true), GetBool(doc, "fatal")};
  // Bad does not return, so the function needs no return value here.
  Bad("unknown op \"" + op + "\"");
}

}  // namespace ds::wire

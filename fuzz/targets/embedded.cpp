// A json value embedded in a call ("j") against the same text sent as a string: whenever the
// text stands alone as one value (all a client embeds), both messages are accepted with the
// same text, or both refused. Embedded values that a message accepts also encode again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/wire/MessageCodec.h"
#include "platform/wire/RowEncoder.h"
#include "platform/wire/WireErrors.h"
#include "platform/wire/WireLimits.h"

namespace {

std::string Call(const std::string& member) {
  return R"({"op":"execute","cmd":1,"args":[{"o":0,"t":"json",)" + member + R"(},{"o":1,"t":"int32","v":-1}]})";
}

// The argument's text, or nothing when the message was refused.
bool Decode(const std::string& message, std::string& text) {
  try {
    const ds::wire::TExecuteMsg call = std::get<ds::wire::TExecuteMsg>(ds::wire::DecodeMessage(message));
    if (call.Args.size() != 2 || call.Args[1].Value.AsInt32() != -1) std::abort();
    text = call.Args[0].Value.AsJSONText();
    return true;
  } catch (const ds::wire::EWireProtocolError&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!ds::wire::ScanJSONText(text, ds::wire::kMaxJSONDepth + 1).StandsAlone) return 0;
  std::string quoted;
  ds::wire::AppendJSONString(text, quoted);
  std::string asString, embedded;
  const bool stringTaken = Decode(Call("\"v\":" + quoted), asString);
  const bool embeddedTaken = Decode(Call("\"j\":" + text), embedded);
  if (stringTaken != embeddedTaken || asString != embedded) std::abort();
  if (embeddedTaken && embedded != text) std::abort();
  if (!embeddedTaken) return 0;
  // Sent on embedded from its tree, it arrives as the same value.
  const ds::wire::TMessage message = ds::wire::DecodeMessage(Call("\"j\":" + text));
  std::string again;
  ds::wire::EncodeMessage(message, again, ds::wire::TJSONForm::Embedded);
  std::string back;
  if (!Decode(again, back) || ds::WriteJSON(*ds::TJSONObject::ParseJSONValue(back)) !=
                                  ds::WriteJSON(*ds::TJSONObject::ParseJSONValue(text)))
    std::abort();
  return 0;
}

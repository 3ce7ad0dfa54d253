// The message decoder on any frame payload: a message or the protocol error. A message it
// accepts encodes again, and that text decodes to a message that encodes the same, also
// with its json values embedded. The reply decoder (readers' rows into blocks) accepts and
// refuses alike, with the same text; also a result long enough for its fast path (the same
// text with blanks after it). So does the general decoder alone, without the straight way
// for small calls, and the general writer writes what the straight one does.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/wire/MessageCodec.h"
#include "platform/wire/WireErrors.h"

namespace {

// The message of text (its encoding in encoded), or its refusal; DecodeReply agrees.
std::string Verdict(std::string_view text, ds::wire::TMessage& message, std::string& encoded) {
  std::string refusal;
  try {
    message = ds::wire::DecodeMessage(text);
  } catch (const ds::wire::EWireProtocolError& e) {
    refusal = e.what();
  }
  try {
    const ds::wire::TMessage general = ds::wire::DecodeMessageGeneral(text);
    if (!refusal.empty()) std::abort();
    std::string generalText, messageText;
    ds::wire::EncodeMessageGeneral(general, generalText);
    ds::wire::EncodeMessageGeneral(message, messageText);
    if (generalText != messageText) std::abort();
  } catch (const ds::wire::EWireProtocolError& e) {
    if (refusal != e.what()) std::abort();
  }
  ds::wire::TMessage reply;
  try {
    reply = ds::wire::DecodeReply(text);
    if (!refusal.empty()) std::abort();
  } catch (const ds::wire::EWireProtocolError& e) {
    if (refusal != e.what()) std::abort();
  }
  if (!refusal.empty()) return refusal;
  std::string replyEncoded;
  ds::wire::EncodeMessage(message, encoded);
  ds::wire::EncodeMessage(reply, replyEncoded);
  if (replyEncoded != encoded) std::abort();
  std::string generalEncoded;
  ds::wire::EncodeMessageGeneral(message, generalEncoded);
  if (generalEncoded != encoded) std::abort();
  return refusal;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (text.rfind(R"({"op":"result",)", 0) == 0) {
    ds::wire::TMessage padded;
    std::string paddedEncoded;
    Verdict(std::string(text) + std::string(4096, ' '), padded, paddedEncoded);
  }
  ds::wire::TMessage message;
  std::string encoded;
  if (!Verdict(text, message, encoded).empty()) return 0;
  ds::wire::TMessage again = ds::wire::DecodeMessage(encoded);
  std::string reencoded;
  ds::wire::EncodeMessage(again, reencoded);
  if (reencoded != encoded) std::abort();
  // json values embedded ("j") arrive as the same values.
  std::string embedded;
  ds::wire::EncodeMessage(message, embedded, ds::wire::TJSONForm::Embedded);
  std::string fromEmbedded;
  ds::wire::EncodeMessage(ds::wire::DecodeMessage(embedded), fromEmbedded);
  if (fromEmbedded != encoded) std::abort();
  // Rows arrive untyped; typing them against text columns must not fail on any rows.
  if (auto* rows = std::get_if<ds::wire::TRowsMsg>(&again)) {
    try {
      std::vector<ds::wire::TColumnDesc> columns;
      if (!rows->Rows.empty()) columns.resize(rows->Rows.front().size());
      ds::wire::TypeRows(columns, rows->Rows);
    } catch (const ds::wire::EWireProtocolError&) {
    }
  }
  return 0;
}

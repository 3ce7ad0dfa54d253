/*
 * Takes a command through the prepare and execute steps one message at a time: Prepare sends the
 * text and waits for the server's command number, which ApplyMessage puts into an execute message.
 * That message is returned unsent, so the test decides when it goes out and reads the reply
 * itself.
 */
#include "RawRequests.h"

#include <stdexcept>
#include <variant>

#include "platform/json/JSON.h"
#include "platform/wire/MessageCodec.h"

namespace ds::test {

using namespace ds::wire;

std::string ErrorOf(const TMessage& reply) {
  return std::holds_alternative<TErrorMsg>(reply) ? std::get<TErrorMsg>(reply).Message : std::string("<no error>");
}

int64_t Prepare(TRawSocket& socket, const std::string& text) {
  socket.Send(TPrepareMsg{text});
  TMessage reply = socket.Receive();
  // Any reply but a prepared one raises, not just an error; for those ErrorOf puts "<no error>"
  // behind the message's name.
  if (!std::holds_alternative<TPreparedMsg>(reply))
    throw std::runtime_error("prepare of " + text + " failed: " + MessageOpName(reply) + " " + ErrorOf(reply));
  return std::get<TPreparedMsg>(reply).Command;
}

TMessage ApplyMessage(int64_t command, const std::string& delta) {
  return TExecuteMsg{command,
                     {{0, TWireValue::WideString("DSPJob")}, {1, TWireValue::JSON(TJSONObject::ParseJSONValue(delta))},
                      {2, TWireValue::Int32(-1)}}};
}

}  // namespace ds::test

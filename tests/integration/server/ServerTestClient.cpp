/*
 * Wraps the request and answer exchanges that the server tests repeat over a client transport,
 * each sending at most one message and reading the reply directly after it.
 */
#include "ServerTestClient.h"

#include <gtest/gtest.h>

#include "platform/wire/WireErrors.h"

namespace ds::test {

using namespace wire;

TPreparedMsg Prepare(TClientTransport& t, const std::string& text) {
  t.Send(TPrepareMsg{text});
  TMessage m = t.Receive();
  // Only records the failure with the server's message; an error is no prepared answer, so the
  // next check throws.
  if (auto* e = std::get_if<TErrorMsg>(&m)) ADD_FAILURE() << "prepare " << text << ": " << e->Message;
  if (!std::holds_alternative<TPreparedMsg>(m)) throw EWireProtocolError("no 'prepared' answer");
  return std::move(std::get<TPreparedMsg>(m));
}

TMessage Execute(TClientTransport& t, int64_t cmd, std::vector<TOrdinalValue> args) {
  t.Send(TExecuteMsg{cmd, std::move(args)});
  return t.Receive();
}

void ExpectFatalThenClosed(TClientTransport& t, const std::string& part) {
  TMessage m = t.Receive();
  const auto* e = std::get_if<TErrorMsg>(&m);
  // A failed assertion leaves just this function, so the calling test goes on.
  ASSERT_NE(e, nullptr) << "got '" << MessageOpName(m) << "' instead of an error";
  EXPECT_TRUE(e->Fatal);
  EXPECT_NE(e->Message.find(part), std::string::npos) << "message: " << e->Message;
  EXPECT_THROW(t.ReceivePayload(), EDSTransportError);
}

TOrdinalValue Arg(int ordinal, TWireValue value) { return TOrdinalValue{ordinal, std::move(value)}; }

}  // namespace ds::test

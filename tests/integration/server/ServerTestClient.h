#pragma once
#include <string>
#include <vector>

#include "platform/wire/ClientTransport.h"

namespace ds::test {

/// Prepares text and returns the server's answer; fails the test on anything else.
wire::TPreparedMsg Prepare(wire::TClientTransport& t, const std::string& text);
/// Sends an execute and returns the next message (result, callback or error).
wire::TMessage Execute(wire::TClientTransport& t, int64_t cmd, std::vector<wire::TOrdinalValue> args = {});
/// The next message must be a fatal error whose message contains part, then the connection
/// must close.
void ExpectFatalThenClosed(wire::TClientTransport& t, const std::string& part);
/// One int32 argument.
wire::TOrdinalValue Arg(int ordinal, wire::TWireValue value);

}  // namespace ds::test

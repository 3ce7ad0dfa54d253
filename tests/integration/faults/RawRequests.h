#pragma once
// Requests written by hand on a bare socket, for tests that need what the client's own
// stack would never send (or needs to see each reply as it comes).
#include <cstdint>
#include <string>

#include "RawSocket.h"
#include "platform/wire/Messages.h"

namespace ds::test {

/// The message of an error reply, or "<no error>".
std::string ErrorOf(const wire::TMessage& reply);
/// Prepares the command text; raises std::runtime_error unless the server prepared it.
int64_t Prepare(TRawSocket& socket, const std::string& text);
/// An execute of a prepared AS_ApplyUpdates on the jobs provider with the delta's JSON text
/// (no limit on refused changes).
wire::TMessage ApplyMessage(int64_t command, const std::string& delta);

}  // namespace ds::test

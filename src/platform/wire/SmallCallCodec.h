#pragma once
#include <string>
#include <string_view>

#include "platform/wire/Messages.h"

namespace ds::wire {

/// The execute requests and results of ordinary calls, those whose values are all plain
/// scalars (numbers, booleans, short strings, nulls), written and read straight, without a
/// document in between: most round trips carry nothing else, and there the document was
/// most of the codec's cost. Both give exactly what the general codec gives.

/// Appends the text of such a call, byte for byte as EncodeMessage writes it, and returns
/// true; false, appending nothing, for any other message (a json value, a reader, a string
/// that needs escapes, a double that is not finite...).
bool EncodeSmallCall(const TMessage& message, std::string& out);

/// Reads an execute or result written in exactly that form into message and returns true;
/// false for anything else (other messages, blanks, members in another order or repeated,
/// escapes, bytes above ASCII, json values, readers, numbers near their limits), which the
/// general decoder then reads with all its checks and errors. Whatever it accepts, the
/// general decoder reads as the same message.
bool DecodeSmallCall(std::string_view json, TMessage& message);

}  // namespace ds::wire

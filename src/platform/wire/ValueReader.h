#pragma once
#include <vector>

#include "platform/wire/DecodeContext.h"
#include "platform/wire/Messages.h"

namespace ds::wire {

// The values of a decoded message: each checked against its type, a reader's rows typed by
// its columns. Each raises EWireProtocolError for what does not fit.

/// The bare payload of a value of the given type (no "t"), null included.
TWireValue ReadPayload(TDataType type, const TJson& v, TDecodeContext& context);
/// The values of a call or result (an "args" or "values" array).
std::vector<TOrdinalValue> ReadOrdinalValues(const TJson& arr, TDecodeContext& context);

}  // namespace ds::wire

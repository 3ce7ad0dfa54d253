#pragma once
#include "platform/wire/DecodeContext.h"
#include "platform/wire/Messages.h"

namespace ds::wire {

/// The message a decoded document holds, by its "op": every field checked for presence,
/// type and bounds; anything else raises EWireProtocolError naming what is wrong.
TMessage ReadMessageBody(const TJson& doc, TDecodeContext& context);

}  // namespace ds::wire

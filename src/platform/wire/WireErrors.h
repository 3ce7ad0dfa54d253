#pragma once
#include "platform/sys/Exceptions.h"

namespace ds::wire {

/// A frame or message that breaks the protocol: size, JSON, types, bounds or order.
DS_DECLARE_EXCEPTION(EWireProtocolError, TDBXError);
/// The peer could not prove who it is, or the server's proof did not check out.
DS_DECLARE_EXCEPTION(EDSAuthenticationError, TDBXError);

}  // namespace ds::wire

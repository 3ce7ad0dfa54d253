#pragma once
#include "platform/sys/Exceptions.h"

namespace ds::wire {

/// A frame or message that breaks the protocol: size, JSON, types, bounds or order.
DS_DECLARE_EXCEPTION(EWireProtocolError, TDBXError);
/// The peer could not prove who it is, or the server's proof did not check out.
DS_DECLARE_EXCEPTION(EDSAuthenticationError, TDBXError);
/// The server cannot reach its store, so it can neither check a login nor count it.
DS_DECLARE_EXCEPTION(EDSStoreUnreachable, TDBXError);
/// The user's role does not allow the call; nothing of it ran.
DS_DECLARE_EXCEPTION(EDSAccessDenied, TDBXError);

}  // namespace ds::wire

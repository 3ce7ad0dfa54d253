#pragma once

namespace ds {

class TDBXConnection;
class TDMClientContainer;

/// The DBX connection of the container's MyDSServer on which a handler makes its proxy:
/// null while the connection is closed (the proxy then refuses it). Raises
/// EInvalidOperation when the page has no container.
TDBXConnection* DBXConnectionOf(const TDMClientContainer* container);

}  // namespace ds

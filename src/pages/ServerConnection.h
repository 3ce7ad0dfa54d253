#pragma once

namespace ds {

class TDBXConnection;
class TDMClientContainer;

/// The DBX connection of the container's MyDSServer on which a handler makes its proxy.
/// A connection that is closed, or whose link broke, is opened again first, as a dataset
/// request does, so the press after a server came back works. Raises EInvalidOperation
/// when the page has no container, and the connection's error when it cannot be opened.
TDBXConnection* DBXConnectionOf(const TDMClientContainer* container);

}  // namespace ds

#pragma once

namespace ds::server {

/// What the health check and the figures learn of the store, without a call's work.
class IStoreProbe {
 public:
  virtual ~IStoreProbe() = default;
  /// True when the store answers now; never raises, never waits long.
  virtual bool Reachable() = 0;
  /// Connections to the store lent out now; -1 when the store keeps no pool.
  virtual long ConnectionsInUse() = 0;
};

}  // namespace ds::server

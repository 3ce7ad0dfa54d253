#pragma once
#include <memory>
#include <string>

#include "platform/db/ApplyResult.h"
#include "platform/db/DataPacket.h"
#include "platform/db/Params.h"

namespace ds {

/// Options of AS_GetRecords (bit set).
inline constexpr int grMetaData = 1;  ///< send the structure
inline constexpr int grReset = 2;     ///< the client is done with the provider

/// The provider interface a client dataset talks to: a provider connection to a server, or
/// a fake in tests.
class IAppServer {
 public:
  virtual ~IAppServer() = default;
  /// Rows of a provider: count -1 all, 0 none (structure only), N at most N, after skipping
  /// skip rows; params restrict the rows.
  virtual std::unique_ptr<TDataPacket> AS_GetRecords(const std::string& providerName, int count,
                                                     int options, const TParams& params, int skip) = 0;
  /// Applies a delta; the answer lists the refused changes.
  virtual TApplyResult AS_ApplyUpdates(const std::string& providerName, const TDelta& delta,
                                       int maxErrors) = 0;
  /// The same for a delta read where it is kept (a client dataset's change log, sent
  /// without copying the changes out); by default it is copied out and goes to AS_ApplyUpdates.
  virtual TApplyResult ApplyDelta(const std::string& providerName, const IDeltaSource& delta, int maxErrors) {
    return AS_ApplyUpdates(providerName, delta.ToDelta(), maxErrors);
  }
};

}  // namespace ds

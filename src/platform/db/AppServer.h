#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/db/ApplyResult.h"
#include "platform/db/DataPacket.h"
#include "platform/db/Params.h"
#include "platform/sys/Exceptions.h"

namespace ds {

/// Options of AS_GetRecords (bit set).
inline constexpr int grMetaData = 1;  ///< send the structure
inline constexpr int grReset = 2;     ///< the client is done with the provider

/// The link broke after an apply was sent and before its reply came: whether it was applied
/// is not known until the server is asked again.
DS_DECLARE_EXCEPTION(EApplyOutcomeUnknown, EDSServerUnreachable);

/// What became of an apply sent with an id, as the server kept it.
struct TApplyOutcome {
  enum class TState {
    Done,        ///< it ran: Result is its answer, as if the reply had arrived
    Failed,      ///< it raised and nothing was applied: ErrorClass, ErrorMessage
    NotApplied,  ///< nothing was applied, and nothing ever will be under that id
    Running,     ///< it is still under way on some server
  };
  TState State = TState::NotApplied;
  TApplyResult Result;
  std::string ErrorClass;
  std::string ErrorMessage;
};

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
  /// ApplyDelta under the client's id of this apply (32 lowercase hexadecimal digits), which
  /// the server keeps with its outcome; by default the id is not sent.
  virtual TApplyResult ApplyDeltaWithId(const std::string& providerName, const IDeltaSource& delta, int maxErrors,
                                        const std::string& applyId) {
    (void)applyId;
    return ApplyDelta(providerName, delta, maxErrors);
  }
  /// Asks what became of the apply sent under applyId, whose delta had these fields and
  /// changeCount changes; the server waits a few seconds for one still under way.
  virtual TApplyOutcome ApplyOutcome(const std::string& applyId, const std::vector<TColumnMeta>& fields,
                                     size_t changeCount) {
    (void)applyId, (void)fields, (void)changeCount;
    return {};  // an id that was never sent
  }
};

}  // namespace ds

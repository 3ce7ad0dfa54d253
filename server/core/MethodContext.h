#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/wire/WireLimits.h"
#include "platform/wire/WireValue.h"
#include "server/core/AuditEntry.h"
#include "server/core/ObjectBag.h"
#include "server/core/RowSource.h"
#include "server/core/ServerCallback.h"

namespace ds::server {

struct TMethodInfo;
class TServerMetrics;

/// How a call reaches its client's callbacks; implemented by the session.
class ICallbackChannel {
 public:
  virtual ~ICallbackChannel() = default;
  /// Calls the callback held by the parameter at ordinal and waits for the answer.
  virtual TJSONValuePtr Call(int ordinal, const TJSONValue& arg, wire::TCallbackKind kind) = 0;
};

/// What a server method's handler gets for one call: its values by ordinal, slots for its
/// out and return values, the session's user, its callbacks and the shared objects.
class TMethodContext {
 public:
  /// Built by the session; values holds one entry per parameter, inputs filled in
  /// (a parameter the client did not write is a null of its declared type).
  TMethodContext(const TMethodInfo& method, std::vector<wire::TWireValue> values,
                 std::string userName, TObjectBag& shared, TObjectBag& session);
  TMethodContext(const TMethodContext&) = delete;
  TMethodContext& operator=(const TMethodContext&) = delete;

  /// The method being called.
  const TMethodInfo& Method() const { return FMethod; }
  /// The value at ordinal (any direction); raises EInvalidOperation when out of range.
  const wire::TWireValue& Input(int ordinal) const;
  /// Sets an out, inout or return value; raises EInvalidOperation for an in parameter, an
  /// ordinal out of range or a value of another type than declared.
  void SetOutput(int ordinal, wire::TWireValue value);
  /// Sets the return value (the last parameter, which must be a return).
  void SetResult(wire::TWireValue value);
  /// Returns a reader at ordinal as a row source the session streams in chunks.
  void SetReaderOutput(int ordinal, std::unique_ptr<IRowSource> rows);
  /// Returns a reader as the return value.
  void SetReaderResult(std::unique_ptr<IRowSource> rows);
  /// The user who logged in on this session.
  const std::string& UserName() const { return FUserName; }
  /// Where the call comes from and which server serves it.
  const TCallerInfo& Caller() const { return FCaller; }
  /// An audit entry of this call's user, client and server, stamped now.
  TAuditEntry Audit(std::string action, std::string outcome = "ok", std::string detail = {}) const {
    return TAuditEntry{AuditNowMs(), FUserName, FCaller.Address, FCaller.Instance,
                       std::move(action), std::move(outcome), std::move(detail), {}};
  }
  /// The client's callback held by the callback parameter at ordinal; raises
  /// EInvalidOperation when that parameter is no callback or is null.
  TServerCallback& Callback(int ordinal);
  /// Objects shared by every session of this server (one department object for all).
  TObjectBag& Shared() { return FShared; }
  /// Objects of this session only.
  TObjectBag& Session() { return FSession; }
  /// The longest reply, in bytes, the session can send (a larger one fails the call).
  size_t MaxReplySize() const { return FMaxReplySize; }

  // Used by the session ------------------------------------------------------------
  /// Installs the channel to the client's callbacks (only calls run off the I/O threads).
  void SetCallbackChannel(ICallbackChannel* channel) { FChannel = channel; }
  void SetMaxReplySize(size_t bytes) { FMaxReplySize = bytes; }
  /// The server's figures, which a handler adds its own to (changes applied); may be null.
  void SetMetrics(TServerMetrics* metrics) { FMetrics = metrics; }
  TServerMetrics* Metrics() const { return FMetrics; }
  void SetCaller(TCallerInfo caller) { FCaller = std::move(caller); }
  /// All values by ordinal after the call.
  std::vector<wire::TWireValue>& Values() { return FValues; }
  /// The row source set for ordinal, taken out (null when none).
  std::unique_ptr<IRowSource> TakeRowSource(int ordinal);

 private:
  int CheckOutputOrdinal(int ordinal, wire::TDataType type) const;

  const TMethodInfo& FMethod;
  std::vector<wire::TWireValue> FValues;
  // Made when the first reader or callback needs them: most calls have none.
  std::vector<std::unique_ptr<IRowSource>> FRowSources;
  std::string FUserName;
  TCallerInfo FCaller;
  TObjectBag& FShared;
  TObjectBag& FSession;
  ICallbackChannel* FChannel = nullptr;
  size_t FMaxReplySize = wire::kMaxFrameSize;
  TServerMetrics* FMetrics = nullptr;
  std::vector<std::unique_ptr<TServerCallback>> FCallbacks;
};

}  // namespace ds::server

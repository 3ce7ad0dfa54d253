#pragma once
#include <string>

#include "platform/json/JSON.h"
#include "platform/sys/Exceptions.h"
#include "platform/wire/WireTypes.h"

namespace ds::server {

/// The client raised in its callback: carries the client's class name and message.
class EDSCallbackError : public TDBXError {
 public:
  EDSCallbackError(const std::string& clientClass, const std::string& message)
      : TDBXError(message), FClientClass(clientClass) {}
  const char* ClassName() const override { return "EDSCallbackError"; }
  /// The class name of the exception as the client raised it.
  const std::string& ClientClassName() const { return FClientClass; }

 private:
  std::string FClientClass;
};

/// The client's callback held by a callback-typed parameter of the running call.
class TServerCallback {
 public:
  virtual ~TServerCallback() = default;
  /// Calls the client's callback synchronously and returns its answer (TJSONNull when the
  /// callback returned nothing). Raises EDSCallbackError when the client's callback raised,
  /// EDSTransportError when the session ends while waiting.
  virtual TJSONValuePtr Invoke(const TJSONValue& arg,
                               wire::TCallbackKind kind = wire::TCallbackKind::Json) = 0;
};

}  // namespace ds::server

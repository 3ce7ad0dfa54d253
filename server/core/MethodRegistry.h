#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wire/WireTypes.h"
#include "server/core/MethodContext.h"
#include "server/core/ObjectBag.h"
#include "server/core/UserRole.h"

namespace ds::server {

/// One parameter of a server method as the client sees it.
struct TParamInfo {
  std::string Name;
  wire::TDataType Type = wire::TDataType::Int32;
  wire::TParamDirection Direction = wire::TParamDirection::In;
};

/// Runs one call. Throw a ds::Exception (or a subclass) to fail it: the client raises an
/// exception with the same message; the session goes on.
using TMethodHandler = std::function<void(TMethodContext&)>;

/// A registered server method.
struct TMethodInfo {
  std::string ClassName;
  std::string MethodName;
  /// Parameters in declaration order; a return value, if any, comes last.
  std::vector<TParamInfo> Params;
  TMethodHandler Handler;
  /// Run off the I/O threads: for long calls. Set by itself when a parameter is a callback.
  bool Blocking = false;
  /// The least role a user needs to call it; a call below it is refused before it runs.
  TUserRole MinRole = TUserRole::Reader;
  /// "Class.Method".
  std::string Text() const { return ClassName + "." + MethodName; }
};

/// Every server method the server offers, by "Class.Method", plus the objects that all
/// sessions share. Filled before the server starts; read-only while it runs.
class TMethodRegistry {
 public:
  /// Adds a method. Raises EInvalidOperation for a duplicate, empty names, more than
  /// kMaxParameters parameters, or a return value that is not last.
  void Register(TMethodInfo method);
  /// Shorthand for Register.
  void Register(std::string className, std::string methodName, std::vector<TParamInfo> params,
                TMethodHandler handler, bool blocking = false);
  /// The method for "Class.Method", or null.
  const TMethodInfo* Find(std::string_view text) const;
  /// Every registered method, by name.
  std::vector<const TMethodInfo*> Methods() const {
    std::vector<const TMethodInfo*> methods;
    for (const auto& [text, method] : FMethods) methods.push_back(method.get());
    return methods;
  }
  /// Sets the least role of "Class.Method"; raises EInvalidOperation when there is no such method.
  void SetMinRole(std::string_view text, TUserRole role);
  /// Every method's "Class.Method", in order.
  std::vector<std::string> MethodNames() const;
  /// Number of registered methods.
  size_t Count() const { return FMethods.size(); }
  /// Objects shared by every session (one instance each).
  TObjectBag& SharedObjects() { return FShared; }

 private:
  std::map<std::string, std::unique_ptr<TMethodInfo>, std::less<>> FMethods;
  TObjectBag FShared;
};

}  // namespace ds::server

/*
 * Checks server methods as they are added and keeps them in a map sorted by "Class.Method", where
 * calls look them up. Both ways of adding run the same checks, all of them before the map changes,
 * so a refused method leaves the registry as it was. The map has no lock: adding methods and
 * setting roles must be over before several threads look methods up.
 */
#include "server/core/MethodRegistry.h"

#include "platform/wire/WireLimits.h"

namespace ds::server {

void TMethodRegistry::Register(TMethodInfo method) {
  if (method.ClassName.empty() || method.MethodName.empty())
    throw EInvalidOperation("A server method needs a class name and a method name");
  const std::string text = method.Text();
  if (text.size() > wire::kMaxNameLength) throw EInvalidOperation("Server method name is too long: " + text);
  if (method.Params.size() > wire::kMaxParameters)
    throw EInvalidOperation(text + " has more than " + std::to_string(wire::kMaxParameters) + " parameters");
  for (size_t i = 0; i < method.Params.size(); ++i) {
    const TParamInfo& p = method.Params[i];
    if (p.Name.size() > wire::kMaxNameLength) throw EInvalidOperation("Parameter name is too long in " + text);
    // With three parameters only index 2 may be the return, so a second return is ruled out too.
    if (p.Direction == wire::TParamDirection::Return && i + 1 != method.Params.size())
      throw EInvalidOperation("The return value of " + text + " must be its last parameter");
    if (p.Type == wire::TDataType::Callback) {
      if (p.Direction != wire::TParamDirection::In)
        throw EInvalidOperation("A callback parameter of " + text + " must be an input");
      method.Blocking = true;  // its callbacks need the session's I/O free while it runs
    }
  }
  if (!method.Handler) throw EInvalidOperation(text + " has no handler");
  // emplace would silently keep the earlier entry, so a duplicate has to be caught here.
  if (FMethods.count(text)) throw EInvalidOperation("Server method registered twice: " + text);
  FMethods.emplace(text, std::make_unique<TMethodInfo>(std::move(method)));
}

void TMethodRegistry::Register(std::string className, std::string methodName, std::vector<TParamInfo> params,
                               TMethodHandler handler, bool blocking) {
  Register(TMethodInfo{std::move(className), std::move(methodName), std::move(params), std::move(handler), blocking});
}

const TMethodInfo* TMethodRegistry::Find(std::string_view text) const {
  // std::less<> lets the map compare the string_view directly, without building a string. Entries
  // are never removed, so the pointer handed out lasts as long as the registry.
  auto it = FMethods.find(text);
  return it == FMethods.end() ? nullptr : it->second.get();
}

void TMethodRegistry::SetMinRole(std::string_view text, TUserRole role) {
  auto it = FMethods.find(text);
  if (it == FMethods.end()) throw EInvalidOperation("No server method " + std::string(text) + " to give a role");
  it->second->MinRole = role;
}

std::vector<std::string> TMethodRegistry::MethodNames() const {
  std::vector<std::string> names;
  names.reserve(FMethods.size());
  for (const auto& [name, method] : FMethods) names.push_back(name);
  return names;
}

}  // namespace ds::server

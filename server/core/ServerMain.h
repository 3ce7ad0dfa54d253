#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/core/ServerClasses.h"

namespace ds::server {

/// What the program plugs into the core: the store's user directory and the server classes.
struct TServerHooks {
  std::function<std::shared_ptr<IUserDirectory>(const TServerServices&)> OpenUsers;
  std::function<void(TMethodRegistry&, TServerServices&)> Register;
};

/// The whole of dsserver after argv[0]: parse, then add a user or serve. Returns the exit code.
int ServerMain(const std::vector<std::string>& args, const TServerHooks& hooks);

}  // namespace ds::server

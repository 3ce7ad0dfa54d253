#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/core/ServerClasses.h"
#include "server/core/ServerOptions.h"

namespace ds::server {

/// What the program plugs into the core: the store's user directory and the server classes.
struct TServerHooks {
  std::function<std::shared_ptr<IUserDirectory>(const TServerServices&)> OpenUsers;
  std::function<void(TMethodRegistry&, TServerServices&)> Register;
  /// Runs a command on the users or the audit trail (useradd, usermod, userdel, userlist,
  /// audit) and returns its exit code; none: only useradd, on the user directory.
  std::function<int(const TServerOptions&, TServerServices&)> Manage;
};

/// The whole of dsserver after argv[0]: parse, then add a user or serve. Returns the exit code.
int ServerMain(const std::vector<std::string>& args, const TServerHooks& hooks);

}  // namespace ds::server

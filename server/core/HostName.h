#pragma once
#include <string>

namespace ds::server {

/// This machine's name, for telling servers apart in the audit trail ("localhost" when it
/// has none).
std::string HostName();
/// The name of the system user running this program, for the audit trail of commands.
std::string CommandUserName();

}  // namespace ds::server

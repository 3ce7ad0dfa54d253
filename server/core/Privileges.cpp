/*
 * Turns a process started as root into one of an ordinary user, in an order that matters: look the
 * user up, hand over the files, then change groups and ids.
 */
#include "server/core/Privileges.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/sys/Exceptions.h"
#include "server/core/ExitStatus.h"

namespace ds::server {

void DropPrivileges(const std::string& user, const std::vector<std::filesystem::path>& ownPaths) {
  // Holds the strings that entry points to, so it must outlive the use of pw_name below.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
    throw ESettingsError("The user " + user + " to run as does not exist");
  const uid_t uid = found->pw_uid;
  const gid_t gid = found->pw_gid;
  if (::geteuid() != 0) {
    if (::geteuid() == uid) return;
    throw ESettingsError("Only a server started as root can run as " + user);
  }
  if (uid == 0) throw ESettingsError("The user to run as must not be root");
  for (const auto& path : ownPaths) {
    std::error_code ec;
    // Never follow a link planted in place of one of the server's files.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) continue;
    // Needs root's rights, so it comes before the ids change.
    if (::lchown(path.c_str(), uid, gid) != 0)
      throw Exception("Cannot hand " + path.string() + " to " + user + ": " + std::strerror(errno));
  }
  // The user id goes last: once it is changed, the process may no longer set its groups.
  if (::initgroups(found->pw_name, gid) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
    throw Exception("Cannot run as " + user + ": " + std::strerror(errno));
  if (::setuid(0) == 0) throw Exception("Root's rights could not be given up");
}

}  // namespace ds::server

/*
 * Asks the system for names on each call and substitutes text where it gives none.
 */
#include "server/core/HostName.h"

#include <pwd.h>
#include <unistd.h>

namespace ds::server {

std::string HostName() {
  char name[256] = {};
  // The last byte stays zero, ending a cut name.
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == 0) return "localhost";
  return name;
}

std::string CommandUserName() {
  const passwd* user = ::getpwuid(::geteuid());
  return user && user->pw_name ? std::string(user->pw_name) : "uid " + std::to_string(::geteuid());
}

}  // namespace ds::server

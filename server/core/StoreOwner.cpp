/*
 * Stops a start as root when the folder holding the database belongs to an ordinary user, and
 * names that user in the error.
 */
#include "server/core/StoreOwner.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/sys/Exceptions.h"
#include "server/core/ExitStatus.h"

namespace ds::server {

void CheckStoreOwner(const std::filesystem::path& database, const std::string& runAs) {
  if (::geteuid() != 0) return;
  const std::filesystem::path folder = std::filesystem::absolute(database).parent_path();
  struct stat st {};
  // A folder that cannot be examined passes, as does one root owns.
  if (::stat(folder.c_str(), &st) != 0 || st.st_uid == 0) return;
  const passwd* owner = ::getpwuid(st.st_uid);
  // A uid without a passwd entry goes by its number, which runAs must then equal.
  const std::string name = owner ? owner->pw_name : std::to_string(st.st_uid);
  if (!runAs.empty() && runAs == name) return;
  throw ESettingsError("The store's folder " + folder.string() + " belongs to " + name +
                  "; run dsserver as that user (runuser -u " + name + " -- dsserver ..., or --run-as " + name +
                  ") so that its files stay " + name + "'s");
}

}  // namespace ds::server

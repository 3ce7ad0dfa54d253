#pragma once
// Who may do what: the roles a user can have, lowest first.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ds::server {

/// A user's role; each one may do all that the roles below it may.
enum class TUserRole : int32_t {
  Reader = 0,  ///< read methods and datasets only
  Editor = 1,  ///< also applies, department inserts, job runs, the shared order
  Admin = 2,   ///< also backups and user management
};

/// "reader", "editor" or "admin".
inline const char* UserRoleName(TUserRole role) {
  switch (role) {
    case TUserRole::Reader: return "reader";
    case TUserRole::Editor: return "editor";
    case TUserRole::Admin: return "admin";
  }
  return "reader";
}

/// The role a name stands for, or nothing for any other text.
inline std::optional<TUserRole> UserRoleFromName(std::string_view name) {
  if (name == "reader") return TUserRole::Reader;
  if (name == "editor") return TUserRole::Editor;
  if (name == "admin") return TUserRole::Admin;
  return std::nullopt;
}

/// What the store says of a user who exists, at this moment.
struct TUserStanding {
  TUserRole Role = TUserRole::Reader;
  bool Locked = false;
};

}  // namespace ds::server

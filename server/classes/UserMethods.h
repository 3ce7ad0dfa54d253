#pragma once
// What a user may do about their own account over the wire: change their password, by a
// verifier made on the client, so that the password never crosses the wire.
#include <memory>
#include <string>

#include "server/core/IUserDirectory.h"
#include "server/core/MethodRegistry.h"

namespace ds::server {

/// TDSUserMethods: the calling user's own account.
class TDSUserMethods {
 public:
  /// The old password must have been proved this recently, by the session's own login.
  static constexpr std::chrono::seconds kFreshLogin{60};

  explicit TDSUserMethods(std::shared_ptr<IUserDirectory> users) : FUsers(std::move(users)) {}
  /// Replaces the caller's verifier with the one given (base64 salt and keys); raises
  /// EDSAccessDenied when the session's login is not fresh, EConvertError for a verifier of
  /// the wrong form or too few iterations.
  void ChangePassword(TMethodContext& context);
  /// Checks the form of a verifier given as base64 texts; returns it decoded.
  static TScramVerifier ReadVerifier(const std::string& salt, int32_t iterations, const std::string& storedKey,
                                     const std::string& serverKey);
  /// Registers "TDSUserMethods.ChangePassword".
  static void Register(TMethodRegistry& registry, std::shared_ptr<TDSUserMethods> methods);

 private:
  std::shared_ptr<IUserDirectory> FUsers;
};

}  // namespace ds::server

#pragma once
#include <optional>
#include <string>

#include "platform/wire/Scram.h"

namespace ds::server {

using wire::TScramVerifier;

/// Where authentication finds and stores SCRAM verifiers. Called from many session threads
/// at once: implementations must be thread-safe.
class IUserDirectory {
 public:
  virtual ~IUserDirectory() = default;
  /// The user's verifier, or nothing when there is no such user.
  virtual std::optional<TScramVerifier> FindUser(const std::string& name) = 0;
  /// Adds the user, or replaces the verifier of an existing one.
  virtual void PutUser(const std::string& name, const TScramVerifier& verifier) = 0;
  /// True when at least one user exists.
  virtual bool HasAnyUser() = 0;
  /// The kept secret that unknown users' decoy verifiers are derived from (the same after
  /// a restart).
  virtual std::string DecoySecret() = 0;
};

}  // namespace ds::server

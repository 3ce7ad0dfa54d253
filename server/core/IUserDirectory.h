#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/wire/Scram.h"
#include "server/core/AuditEntry.h"
#include "server/core/IUserStandingSource.h"
#include "server/core/UserRole.h"

namespace ds::server {

using wire::TScramVerifier;

/// Failed-login counts that every server of one store shares. Each member raises when the
/// store cannot be reached; the caller then keeps its own counts.
class ISharedLoginCounts {
 public:
  virtual ~ISharedLoginCounts() = default;
  /// Adds a failure for key; returns the count after it (counts older than memoryMs restart).
  virtual int64_t AddLoginFailure(const std::string& key, int64_t memoryMs) = 0;
  /// The failures counted for key within memoryMs.
  virtual int64_t LoginFailures(const std::string& key, int64_t memoryMs) = 0;
  /// Forgets key's failures.
  virtual void ClearLoginFailures(const std::string& key) = 0;
};

/// Where authentication finds and stores SCRAM verifiers, roles and the record of logins.
/// Called from many session threads at once: implementations must be thread-safe.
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
  /// The user's role and lock as of now; nothing when the user does not exist. A directory
  /// without roles lets every user do everything.
  virtual std::optional<TUserStanding> Standing(const std::string& name) {
    if (!FindUser(name)) return std::nullopt;
    return TUserStanding{TUserRole::Admin, false};
  }
  /// Records a login's outcome (and the user's last login or failed logins). Nothing where
  /// the directory keeps no trail.
  virtual void RecordLogin(const TAuditEntry& entry) { (void)entry; }
  /// Records an action that changed nothing (a refused call). Nothing where the directory
  /// keeps no trail.
  virtual void RecordAudit(const TAuditEntry& entry) { (void)entry; }
  /// Replaces the user's verifier (a password change the user made), recording entry with it.
  virtual void ChangeVerifier(const std::string& name, const TScramVerifier& verifier, const TAuditEntry& entry) {
    (void)entry;
    PutUser(name, verifier);
  }
  /// Where every user's standing can be read at once with a signal of its changes, for a
  /// server that keeps them in memory; none where Standing itself costs nothing to ask.
  virtual std::shared_ptr<IUserStandingSource> StandingSource() { return nullptr; }
  /// Counts shared with the other servers of the store; none where there are none.
  virtual ISharedLoginCounts* SharedLoginCounts() { return nullptr; }
};

}  // namespace ds::server

#pragma once
// The store's role for the users: their verifiers, roles and locks, the record of logins,
// the failed-login counts every server of the store shares, and the decoy secret.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/store/StoreRecords.h"

namespace ds::server {

/// Users and logins. Every member is safe to call from several sessions at once.
class IUserStore {
 public:
  virtual ~IUserStore() = default;

  /// The verifiers of a user, if the user exists.
  virtual std::optional<TUserVerifier> FindUser(const std::string& userName) = 0;
  /// Adds a user or replaces its verifiers; a user added so is an admin (the first user of
  /// a store, as users made before roles existed are).
  virtual void PutUser(const TUserVerifier& user) = 0;
  /// True when at least one user exists.
  virtual bool HasAnyUser() = 0;
  /// The secret the decoy verifiers of unknown users are derived from: random, made the
  /// first time it is asked for and kept, so an unknown user's salt stays the same across
  /// restarts and on every server of this store, as a real user's does.
  virtual std::string DecoySecret() = 0;
  /// The user's role and lock, if the user exists.
  virtual std::optional<TUserStanding> UserStanding(const std::string& userName) = 0;
  /// Adds a user (with role, or reader when none is given) or, for one that exists,
  /// replaces its verifiers and, when given, its role; records entry in the same transaction.
  virtual void SaveUser(const TUserVerifier& user, std::optional<TUserRole> role, const TAuditEntry& entry) = 0;
  /// Sets what is given of an existing user's role and lock, recording entry with it;
  /// false (and nothing recorded) when there is no such user.
  virtual bool ChangeUser(const std::string& userName, std::optional<TUserRole> role, std::optional<bool> locked,
                          const TAuditEntry& entry) = 0;
  /// Removes a user, recording entry with it; false (nothing recorded) when there is none.
  virtual bool DeleteUser(const std::string& userName, const TAuditEntry& entry) = 0;
  /// Every user by name.
  virtual std::vector<TUserInfo> ListUsers() = 0;
  /// Records a login attempt; a good one (succeeded) sets the user's last login and clears
  /// its failed logins, a failed one for an existing user counts one more.
  virtual void RecordLogin(const TAuditEntry& entry, bool succeeded) = 0;

  /// Adds a failed login to key's count, which restarts when its last failure is older than
  /// memoryMs; returns the count. Counts older than that are dropped meanwhile.
  virtual int64_t AddLoginFailure(const std::string& key, int64_t nowMs, int64_t memoryMs) = 0;
  /// The failed logins counted for key no longer ago than memoryMs.
  virtual int64_t LoginFailures(const std::string& key, int64_t nowMs, int64_t memoryMs) = 0;
  /// Forgets key's failed logins.
  virtual void ClearLoginFailures(const std::string& key) = 0;
};

}  // namespace ds::server

#pragma once
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "server/core/IUserDirectory.h"
#include "server/core/ServerLog.h"

namespace ds::server {

/// Finds the verifier a login is checked against; unknown users get a stable decoy, so
/// the exchange looks the same for them and fails only at the proof. Tells each call what
/// its user may do, and records logins.
class TAuthenticator {
 public:
  TAuthenticator(std::shared_ptr<IUserDirectory> users, TServerLog& log);
  /// The user's verifier, or a decoy (known is then false). Raises EDSStoreUnreachable when
  /// the directory cannot be asked: nobody can be let in or turned away then.
  TScramVerifier VerifierFor(const std::string& user, bool& known) const;
  /// The user's role and lock as of now; nothing when the user no longer exists. When the
  /// directory cannot be asked, lastSeen (the caller's last answer: nobody can change it
  /// meanwhile); EDSStoreUnreachable when there is none. lastSeen takes the answer.
  std::optional<TUserStanding> Standing(const std::string& user, std::optional<TUserStanding>& lastSeen) const;
  /// Records a login's outcome; a failure to record it is logged, never raised.
  void RecordLogin(const TAuditEntry& entry) noexcept;
  /// Records a refused call (or one that ended its session); a failure to record it is logged, never raised.
  void RecordRefusal(const TAuditEntry& entry) noexcept;
  /// The directory's shared failed-login counts, if it has them.
  ISharedLoginCounts* SharedLoginCounts() const { return FUsers->SharedLoginCounts(); }
  /// The directory.
  IUserDirectory& Users() const { return *FUsers; }

  /// What a client is told when the store cannot be reached.
  static constexpr const char* kStoreUnreachable = "The data server's store is not reachable; try again later";

 private:
  [[noreturn]] void StoreUnreachable(const std::exception& e) const;

  std::shared_ptr<IUserDirectory> FUsers;
  TServerLog& FLog;
  std::string FSecret;
  // One line per interval about an unreachable store, however many logins it fails.
  mutable std::atomic<int64_t> FLastUnreachableLog{0};
};

}  // namespace ds::server

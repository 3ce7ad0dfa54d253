#pragma once
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "server/core/IUserDirectory.h"
#include "server/core/ServerLog.h"
#include "server/core/UserStandings.h"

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
  /// At a login: the user's role and lock as of now, asked of the directory (known.Standing
  /// is nothing when the user does not exist). When the directory cannot be asked, known
  /// stays as it was; EDSStoreUnreachable when it holds nothing yet.
  void Standing(const std::string& user, TKnownStanding& known) const;
  /// Before a call that runs where it was read (the session's network thread): brings
  /// known up to what the store last signalled, touching no store; where the directory
  /// keeps no cache, as Standing.
  void CachedStanding(const std::string& user, TKnownStanding& known) const;
  /// Before a call that runs on the worker pool, there: as CachedStanding, after reading the
  /// store's count of changes where that costs no wait on a network. When the store cannot
  /// be read, known stays as it was.
  void ConfirmedStanding(const std::string& user, TKnownStanding& known) const;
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
  // Every user's standing in memory, where the directory offers them.
  std::unique_ptr<TUserStandings> FStandings;
  std::string FSecret;
  // One line per interval about an unreachable store, however many logins it fails.
  mutable std::atomic<int64_t> FLastUnreachableLog{0};
};

}  // namespace ds::server

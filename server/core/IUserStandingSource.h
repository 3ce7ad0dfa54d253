#pragma once
// Where a server learns what every user may do: the users' roles and locks with the count
// of changes made to them, and a signal that the count may have moved.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "server/core/UserRole.h"

namespace ds::server {

/// Every user's standing as of one moment, with the store's count of changes to standings
/// at that moment (it grows with every role change, lock, unlock, new user and removal).
struct TStandingSnapshot {
  int64_t Version = 0;
  std::map<std::string, TUserStanding, std::less<>> Users;
};

/// The store's side of the standing cache. Members raise when the store cannot be read.
class IUserStandingSource {
 public:
  virtual ~IUserStandingSource() = default;
  /// Every user's standing and the count they are at, read together.
  virtual TStandingSnapshot ReadStandings() = 0;
  /// The count as of now where reading it costs no wait on a network (a local file); nothing
  /// where it does: there the change signal alone keeps the cache up to date.
  virtual std::optional<int64_t> LocalVersion() = 0;
  /// Waits until the count may have moved, timeout has passed, or Wake was called; raises
  /// when the signal is lost (the caller waits a little, then reads and waits again).
  virtual void WaitForChange(std::chrono::milliseconds timeout) = 0;
  /// Ends the wait under way, or the next one, at once (from any thread).
  virtual void Wake() = 0;
  /// Tells whoever changes a standing that this server now holds the snapshot of version,
  /// where they wait for that (called from the thread that waits for changes).
  virtual void Acknowledge(int64_t version) { (void)version; }
};

}  // namespace ds::server

#pragma once
// What every user may do, as this server last heard from the store: read once for all
// sessions and read again only when the store's change signal moves, so that checking a
// call costs no store access and no wait, even while the store cannot be reached.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "server/core/IUserStandingSource.h"
#include "server/core/ServerLog.h"

namespace ds::server {

/// A session's view of its user's standing: nothing when the user no longer exists.
struct TKnownStanding {
  /// The store's count of changes the standing is known at (-1: not yet).
  int64_t Version = -1;
  std::optional<TUserStanding> Standing;
};

/// The cache: a snapshot of every user's standing, renewed by a thread of its own whenever
/// the source signals that the count may have moved (and now and then regardless).
class TUserStandings {
 public:
  TUserStandings(std::shared_ptr<IUserStandingSource> source, TServerLog& log);
  ~TUserStandings();
  TUserStandings(const TUserStandings&) = delete;
  TUserStandings& operator=(const TUserStandings&) = delete;

  /// The count of the newest snapshot (-1 before the first).
  int64_t Version() const { return FVersion.load(std::memory_order_acquire); }
  /// Brings known up to the newest snapshot when that is newer; touches no store.
  void Update(const std::string& user, TKnownStanding& known) const;
  /// Update, after reading the store's count where that costs no wait on a network and
  /// reading a new snapshot when the count moved; raises when the store cannot be read.
  void Confirm(const std::string& user, TKnownStanding& known);

  /// How often the snapshot is read again without a signal: a signal lost on the way costs
  /// at most this long.
  static constexpr std::chrono::milliseconds kRecheck{2000};

 private:
  void Watch();
  void Publish(TStandingSnapshot snapshot);
  void Pause(std::chrono::milliseconds time);

  std::shared_ptr<IUserStandingSource> FSource;
  TServerLog& FLog;
  std::atomic<int64_t> FVersion{-1};
  mutable std::mutex FMutex;
  std::shared_ptr<const TStandingSnapshot> FSnapshot;
  std::condition_variable FStopped;
  bool FStop = false;  // under FMutex
  std::thread FWatcher;
};

}  // namespace ds::server

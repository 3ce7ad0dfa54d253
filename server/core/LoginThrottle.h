#pragma once
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "server/core/IUserDirectory.h"

namespace ds::server {

/// Slows password guessing down, per client address and per user name, while a real
/// user's good login goes through at once (unless the user shares an address with a guesser).
///
/// After a few failures from one address, login verdicts for that address are given one at
/// a time, an interval apart, however many connections it opens. After a few failures for
/// one user name, each further failure for it is answered later and later (up to a
/// maximum); a success is not held back by this and clears the user's count. Counts are
/// forgotten after a quiet spell.
///
/// With shared counts (the store's), failures are counted for every server of the store at
/// once, so a guesser spreading tries over N servers gets no more free ones than on one;
/// the address count seen at a login's start is cached for a moment. While the shared
/// counts cannot be reached, this server's own counts stand in.
class TLoginThrottle {
 public:
  using TClock = std::chrono::steady_clock;
  struct TConfig {
    /// Failures of an address or user before it is slowed down.
    int FreeFailures = 5;
    /// Whether addresses are slowed down too. Behind a TCP proxy every client has the
    /// proxy's address: counting it would make the logins of everyone wait on each other.
    bool ByAddress = true;
    /// Time between two verdicts for one slowed-down address.
    std::chrono::milliseconds AddressInterval{1000};
    /// Added to a failure's delay per failure beyond the free ones, for one user.
    std::chrono::milliseconds UserStep{500};
    std::chrono::milliseconds UserMaxDelay{5000};
    /// Counts are dropped after this long without a failure.
    std::chrono::seconds Memory{600};
    /// Most addresses and users remembered at once.
    size_t MaxEntries = 50000;
    /// How long an address's shared count, once read, stands for it.
    std::chrono::milliseconds SharedCacheTime{1000};
  };

  TLoginThrottle() : TLoginThrottle(TConfig{}) {}
  explicit TLoginThrottle(TConfig config, ISharedLoginCounts* shared = nullptr) : FConfig(config), FShared(shared) {}
  /// A login attempt from that address: when it may learn its verdict (reserves the slot);
  /// time_point::min() when at once. Every attempt then ends in Failed or Succeeded.
  TClock::time_point VerdictTime(const std::string& address);
  /// The attempt failed; returns the extra delay before its failure reply. reachedVerdict:
  /// the attempt had asked VerdictTime (it is counted for its address).
  std::chrono::milliseconds Failed(const std::string& user, const std::string& address = {},
                                   bool reachedVerdict = false);
  /// The attempt from address was the user's good login.
  void Succeeded(const std::string& address, const std::string& user);
  /// The key of a client address: IPv6 addresses count by their /64 network.
  static std::string AddressKey(const std::string& address);

 private:
  struct TEntry {
    int Failures = 0;  // this server's own count (attempts under way included)
    int Pending = 0;   // attempts under way, which count as failures until they prove good
    TClock::time_point LastFailure;
    TClock::time_point NextVerdict;
    // The shared count of an address as last read, and until when it stands.
    int64_t Shared = -1;
    TClock::time_point SharedUntil;
  };
  TEntry& Entry(std::map<std::string, TEntry>& entries, const std::string& key, TClock::time_point now);
  void Forget(std::map<std::string, TEntry>& entries, TClock::time_point now);

  std::optional<int64_t> SharedAddressCount(const std::string& key, TClock::time_point now);
  int64_t MemoryMs() const { return std::chrono::duration_cast<std::chrono::milliseconds>(FConfig.Memory).count(); }

  TConfig FConfig;
  ISharedLoginCounts* FShared;
  std::mutex FMutex;
  std::map<std::string, TEntry> FAddresses;
  std::map<std::string, TEntry> FUsers;
};

}  // namespace ds::server

/*
 * Keeps failure counts per address and per user in two maps and turns them into waiting times; it
 * never sleeps itself. An attempt asks VerdictTime, which counts it in advance, and then ends in
 * Failed, which keeps the count, or Succeeded, which takes it back. FMutex guards both maps and is
 * released around calls to the shared counts, so a slow store does not block other logins.
 */
#include "server/core/LoginThrottle.h"

#include <algorithm>

#include <asio/ip/address.hpp>

namespace ds::server {

// Zeroes the last 8 of an IPv6 address's 16 bytes, so one network shares one count. IPv4,
// IPv4-mapped and unparsable text is its own key.
std::string TLoginThrottle::AddressKey(const std::string& address) {
  asio::error_code ec;
  const asio::ip::address parsed = asio::ip::make_address(address, ec);
  if (ec || !parsed.is_v6() || parsed.to_v6().is_v4_mapped()) return address;
  asio::ip::address_v6::bytes_type bytes = parsed.to_v6().to_bytes();
  std::fill(bytes.begin() + 8, bytes.end(), 0);
  return asio::ip::address_v6(bytes).to_string() + "/64";
}

// Finds or creates the entry, with FMutex held. The reference may be used only under that same
// lock, since a later Forget can erase the entry.
TLoginThrottle::TEntry& TLoginThrottle::Entry(std::map<std::string, TEntry>& entries, const std::string& key,
                                              TClock::time_point now) {
  if (entries.size() >= FConfig.MaxEntries && !entries.count(key)) Forget(entries, now);
  TEntry& entry = entries[key];
  if (entry.Failures > 0 && now - entry.LastFailure > FConfig.Memory) entry.Failures = 0;
  return entry;
}

void TLoginThrottle::Forget(std::map<std::string, TEntry>& entries, TClock::time_point now) {
  for (auto it = entries.begin(); it != entries.end();) {
    // An entry with a verdict slot still ahead is kept, or its address would get a fresh start
    // while earlier attempts wait.
    const bool stale = now - it->second.LastFailure > FConfig.Memory && it->second.NextVerdict <= now;
    it = stale ? entries.erase(it) : std::next(it);
  }
  // Still full (a spread-out flood): keep the most recent half.
  if (entries.size() >= FConfig.MaxEntries) {
    std::vector<TClock::time_point> times;
    for (const auto& [key, entry] : entries) times.push_back(entry.LastFailure);
    auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
    std::nth_element(times.begin(), middle, times.end());
    const TClock::time_point cut = *middle;
    for (auto it = entries.begin(); it != entries.end();) it = it->second.LastFailure < cut ? entries.erase(it) : std::next(it);
  }
}

std::optional<int64_t> TLoginThrottle::SharedAddressCount(const std::string& key, TClock::time_point now) {
  if (!FShared) return std::nullopt;
  {
    std::lock_guard lock(FMutex);
    const auto it = FAddresses.find(key);
    if (it != FAddresses.end() && it->second.Shared >= 0 && now < it->second.SharedUntil) return it->second.Shared;
  }
  int64_t count = 0;
  try {
    count = FShared->LoginFailures("a:" + key, MemoryMs());
  } catch (const std::exception&) {
    return std::nullopt;  // this server's own count stands in
  }
  // The entry is looked up afresh, because the map may have changed while the lock was released.
  std::lock_guard lock(FMutex);
  TEntry& entry = Entry(FAddresses, key, now);
  entry.Shared = count;
  entry.SharedUntil = now + FConfig.SharedCacheTime;
  return count;
}

TLoginThrottle::TClock::time_point TLoginThrottle::VerdictTime(const std::string& address) {
  if (!FConfig.ByAddress) return TClock::time_point::min();
  const auto now = TClock::now();
  const std::string key = AddressKey(address);
  const std::optional<int64_t> shared = SharedAddressCount(key, now);
  std::lock_guard lock(FMutex);
  TEntry& entry = Entry(FAddresses, key, now);
  // Counted as a failure until it proves good, so that many attempts at once cannot all
  // slip in under the threshold.
  const int own = entry.Failures++;
  // The shared count lacks attempts still under way, so the pending ones are added; the own count
  // already includes them.
  const int64_t before = shared ? *shared + entry.Pending : own;
  ++entry.Pending;
  entry.LastFailure = now;
  if (before < FConfig.FreeFailures) return TClock::time_point::min();
  // Each slowed attempt takes the next free slot. With the defaults and eight attempts at once on
  // a fresh address, five pass, the sixth gets now, the seventh one second later and the eighth
  // two.
  const TClock::time_point at = std::max(now, entry.NextVerdict);
  entry.NextVerdict = at + FConfig.AddressInterval;
  return at;
}

std::chrono::milliseconds TLoginThrottle::Failed(const std::string& user, const std::string& address,
                                                 bool reachedVerdict) {
  const auto now = TClock::now();
  const bool byAddress = reachedVerdict && FConfig.ByAddress;
  const std::string key = byAddress ? AddressKey(address) : std::string();
  int64_t failures = 0;
  {
    std::lock_guard lock(FMutex);
    TEntry& byUser = Entry(FUsers, user, now);
    ++byUser.Failures;
    byUser.LastFailure = now;
    failures = byUser.Failures;
    if (byAddress) {
      TEntry& entry = Entry(FAddresses, key, now);
      // The attempt moves from pending to the cached shared count, so their sum stays the same
      // until the store's count replaces it.
      if (entry.Pending > 0) --entry.Pending;
      if (entry.Shared >= 0) ++entry.Shared;
    }
  }
  if (FShared) {
    try {
      failures = FShared->AddLoginFailure("u:" + user, MemoryMs());
      if (byAddress) {
        const int64_t count = FShared->AddLoginFailure("a:" + key, MemoryMs());
        std::lock_guard lock(FMutex);
        TEntry& entry = Entry(FAddresses, key, now);
        entry.Shared = count;
        entry.SharedUntil = now + FConfig.SharedCacheTime;
      }
    } catch (const std::exception&) {
      // The store is out of reach: this server's own counts stand in meanwhile.
    }
  }
  // With the defaults, the 7th failure gives 2 x 500 = 1000 ms, and from the 15th on the delay
  // stays at 5000 ms.
  const int64_t beyond = failures - FConfig.FreeFailures;
  if (beyond <= 0) return std::chrono::milliseconds(0);
  return std::min(FConfig.UserMaxDelay, FConfig.UserStep * beyond);
}

void TLoginThrottle::Succeeded(const std::string& address, const std::string& user) {
  {
    std::lock_guard lock(FMutex);
    if (auto it = FAddresses.find(AddressKey(address)); it != FAddresses.end()) {
      // Only this attempt's own advance count is taken back: other failures from the address
      // remain, while the user's count is cleared whole.
      if (it->second.Failures > 0) --it->second.Failures;
      if (it->second.Pending > 0) --it->second.Pending;
    }
    FUsers.erase(user);
  }
  if (FShared) {
    try {
      FShared->ClearLoginFailures("u:" + user);
    } catch (const std::exception&) {
      // Forgotten after the quiet spell all the same.
    }
  }
}

}  // namespace ds::server

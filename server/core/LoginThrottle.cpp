/*
 * Keeps failure counts in two maps, by address key and by user name, and turns them into waiting
 * times. VerdictTime counts an attempt against its address in advance; Failed then adds to the
 * user's count, while Succeeded takes the address's advance count back. Both maps go through
 * Entry, which expires old counts and limits growth, and are guarded by FMutex. The methods only
 * compute times; the waiting is left to the caller.
 */
#include "server/core/LoginThrottle.h"

#include <algorithm>

#include <asio/ip/address.hpp>

namespace ds::server {

std::string TLoginThrottle::AddressKey(const std::string& address) {
  asio::error_code ec;
  const asio::ip::address parsed = asio::ip::make_address(address, ec);
  // IPv4-mapped addresses all have the same first 8 bytes, so cutting them to a /64 would put
  // every such client under one key.
  if (ec || !parsed.is_v6() || parsed.to_v6().is_v4_mapped()) return address;
  asio::ip::address_v6::bytes_type bytes = parsed.to_v6().to_bytes();
  std::fill(bytes.begin() + 8, bytes.end(), 0);
  return asio::ip::address_v6(bytes).to_string() + "/64";
}

TLoginThrottle::TEntry& TLoginThrottle::Entry(std::map<std::string, TEntry>& entries, const std::string& key,
                                              TClock::time_point now) {
  // Room is made before the lookup, so Forget cannot erase the entry whose reference is returned.
  if (entries.size() >= FConfig.MaxEntries && !entries.count(key)) Forget(entries, now);
  TEntry& entry = entries[key];
  if (entry.Failures > 0 && now - entry.LastFailure > FConfig.Memory) entry.Failures = 0;
  return entry;
}

void TLoginThrottle::Forget(std::map<std::string, TEntry>& entries, TClock::time_point now) {
  for (auto it = entries.begin(); it != entries.end();) {
    // An entry with a verdict slot still ahead is kept here even when old, or its queue would
    // start over.
    const bool stale = now - it->second.LastFailure > FConfig.Memory && it->second.NextVerdict <= now;
    it = stale ? entries.erase(it) : std::next(it);
  }
  // Still full (a spread-out flood): keep the most recent half.
  if (entries.size() >= FConfig.MaxEntries) {
    std::vector<TClock::time_point> times;
    for (const auto& [key, entry] : entries) times.push_back(entry.LastFailure);
    auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
    std::nth_element(times.begin(), middle, times.end());
    // Times 1, 2, 3, 4 give a cut of 3, so 1 and 2 go. Entries equal to the cut stay.
    const TClock::time_point cut = *middle;
    for (auto it = entries.begin(); it != entries.end();) it = it->second.LastFailure < cut ? entries.erase(it) : std::next(it);
  }
}

TLoginThrottle::TClock::time_point TLoginThrottle::VerdictTime(const std::string& address) {
  if (!FConfig.ByAddress) return TClock::time_point::min();
  const auto now = TClock::now();
  std::lock_guard lock(FMutex);
  TEntry& entry = Entry(FAddresses, AddressKey(address), now);
  // Counted as a failure until it proves good, so that many attempts at once cannot all
  // slip in under the threshold.
  const int before = entry.Failures++;
  entry.LastFailure = now;
  if (before < FConfig.FreeFailures) return TClock::time_point::min();
  // With 5 free failures and a 1 s interval, the sixth, seventh and eighth attempts arriving
  // together at T get T, T+1s and T+2s.
  const TClock::time_point at = std::max(now, entry.NextVerdict);
  entry.NextVerdict = at + FConfig.AddressInterval;
  return at;
}

std::chrono::milliseconds TLoginThrottle::Failed(const std::string& user) {
  const auto now = TClock::now();
  std::lock_guard lock(FMutex);
  TEntry& byUser = Entry(FUsers, user, now);
  ++byUser.Failures;
  byUser.LastFailure = now;
  // With the default settings the sixth failure waits 500 ms, the seventh 1000 ms, and from the
  // fifteenth on 5000 ms.
  const int beyond = byUser.Failures - FConfig.FreeFailures;
  if (beyond <= 0) return std::chrono::milliseconds(0);
  return std::min(FConfig.UserMaxDelay, FConfig.UserStep * beyond);
}

void TLoginThrottle::Succeeded(const std::string& address, const std::string& user) {
  std::lock_guard lock(FMutex);
  // Only this attempt's own count is taken back, so one good login does not clear other failures
  // from the address.
  if (auto it = FAddresses.find(AddressKey(address)); it != FAddresses.end() && it->second.Failures > 0)
    --it->second.Failures;
  FUsers.erase(user);
}

}  // namespace ds::server

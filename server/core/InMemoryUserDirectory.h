/*
 * Implements the user directory with a map guarded by a mutex, so its users vanish with the
 * object.
 */
#pragma once
#include <map>
#include <mutex>

#include "server/core/IUserDirectory.h"

namespace ds::server {

/// Users kept in memory; for tests.
class TInMemoryUserDirectory : public IUserDirectory {
 public:
  std::optional<TScramVerifier> FindUser(const std::string& name) override {
    std::lock_guard lock(FMutex);
    auto it = FUsers.find(name);
    if (it == FUsers.end()) return std::nullopt;
    // The verifier is copied out while the lock is held, so a later PutUser cannot change what the
    // caller got.
    return it->second;
  }
  void PutUser(const std::string& name, const TScramVerifier& verifier) override {
    std::lock_guard lock(FMutex);
    FUsers[name] = verifier;
  }
  bool HasAnyUser() override {
    std::lock_guard lock(FMutex);
    return !FUsers.empty();
  }
  std::string DecoySecret() override { return FSecret; }

 private:
  std::mutex FMutex;
  std::map<std::string, TScramVerifier> FUsers;
  // Made once per object and const, so DecoySecret reads it without the lock; another object gets
  // its own.
  const std::string FSecret = wire::MakeRandomSecret(32);
};

}  // namespace ds::server

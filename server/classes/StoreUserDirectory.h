#pragma once
// The user directory of the login on the store's users table (verifiers only).
#include <memory>

#include "server/core/IUserDirectory.h"
#include "server/store/Store.h"

namespace ds::server {

/// IUserDirectory over a TStore; also hands the store to the server classes.
class TStoreUserDirectory final : public IUserDirectory {
 public:
  explicit TStoreUserDirectory(std::shared_ptr<TStore> store) : FStore(std::move(store)) {}
  std::optional<TScramVerifier> FindUser(const std::string& name) override;
  void PutUser(const std::string& name, const TScramVerifier& verifier) override;
  bool HasAnyUser() override { return FStore->HasAnyUser(); }
  std::string DecoySecret() override { return FStore->DecoySecret(); }
  /// The store the directory lives in.
  const std::shared_ptr<TStore>& Store() const { return FStore; }

 private:
  std::shared_ptr<TStore> FStore;
};

}  // namespace ds::server

/*
 * Converts between the login's SCRAM verifiers and the store's user records, copying salt,
 * iteration count and both keys; an unknown name gives no verifier.
 */
#include "server/classes/StoreUserDirectory.h"

namespace ds::server {

std::optional<TScramVerifier> TStoreUserDirectory::FindUser(const std::string& name) {
  auto user = FStore->FindUser(name);
  if (!user) return std::nullopt;
  return TScramVerifier{user->Salt, user->Iterations, user->StoredKey, user->ServerKey};
}

void TStoreUserDirectory::PutUser(const std::string& name, const TScramVerifier& verifier) {
  FStore->PutUser({name, verifier.Salt, verifier.Iterations, verifier.StoredKey, verifier.ServerKey});
}

void TStoreUserDirectory::ChangeVerifier(const std::string& name, const TScramVerifier& verifier,
                                         const TAuditEntry& entry) {
  // Passes no role, since only the verifier is being changed; the audit entry goes in the same
  // store call.
  FStore->SaveUser({name, verifier.Salt, verifier.Iterations, verifier.StoredKey, verifier.ServerKey}, std::nullopt,
                   entry);
}

}  // namespace ds::server

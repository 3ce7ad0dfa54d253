#pragma once
#include <memory>
#include <string>

#include "server/core/IUserDirectory.h"
#include "server/core/ServerLog.h"

namespace ds::server {

/// Finds the verifier a login is checked against; unknown users get a stable decoy, so
/// the exchange looks the same for them and fails only at the proof.
class TAuthenticator {
 public:
  TAuthenticator(std::shared_ptr<IUserDirectory> users, TServerLog& log);
  /// The user's verifier, or a decoy (known is then false).
  TScramVerifier VerifierFor(const std::string& user, bool& known) const;

 private:
  std::shared_ptr<IUserDirectory> FUsers;
  TServerLog& FLog;
  std::string FSecret;
};

}  // namespace ds::server

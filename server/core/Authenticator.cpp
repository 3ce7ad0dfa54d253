#include "server/core/Authenticator.h"

#include "platform/sys/Exceptions.h"

namespace ds::server {

TAuthenticator::TAuthenticator(std::shared_ptr<IUserDirectory> users, TServerLog& log)
    : FUsers(std::move(users)), FLog(log), FSecret(FUsers->DecoySecret()) {}

TScramVerifier TAuthenticator::VerifierFor(const std::string& user, bool& known) const {
  try {
    if (auto v = FUsers->FindUser(user)) {
      known = true;
      return *v;
    }
  } catch (const std::exception& e) {
    // A store failure must not let anyone in; it fails like a wrong password.
    FLog.Error(std::string("user lookup failed: ") + e.what());
  }
  known = false;
  return wire::MakeDecoyVerifier(user, FSecret);
}

}  // namespace ds::server

#include "server/core/Authenticator.h"

#include <chrono>

#include "platform/sys/Exceptions.h"
#include "platform/wire/WireErrors.h"

namespace ds::server {

TAuthenticator::TAuthenticator(std::shared_ptr<IUserDirectory> users, TServerLog& log)
    : FUsers(std::move(users)), FLog(log), FSecret(FUsers->DecoySecret()) {}

void TAuthenticator::StoreUnreachable(const std::exception& e) const {
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  const int64_t interval = std::chrono::duration_cast<std::chrono::milliseconds>(TServerLog::kLimitInterval).count();
  int64_t last = FLastUnreachableLog.load();
  if ((last == 0 || now - last >= interval) && FLastUnreachableLog.compare_exchange_strong(last, now))
    FLog.Error(std::string("the store is not reachable: ") + e.what());
  throw wire::EDSStoreUnreachable(kStoreUnreachable);
}

TScramVerifier TAuthenticator::VerifierFor(const std::string& user, bool& known) const {
  std::optional<TScramVerifier> found;
  try {
    found = FUsers->FindUser(user);
  } catch (const std::exception& e) {
    StoreUnreachable(e);
  }
  known = found.has_value();
  return found ? *found : wire::MakeDecoyVerifier(user, FSecret);
}

std::optional<TUserStanding> TAuthenticator::Standing(const std::string& user,
                                                      std::optional<TUserStanding>& lastSeen) const {
  try {
    lastSeen = FUsers->Standing(user);
  } catch (const std::exception& e) {
    if (!lastSeen) StoreUnreachable(e);
  }
  return lastSeen;
}

void TAuthenticator::RecordLogin(const TAuditEntry& entry) noexcept {
  try {
    FUsers->RecordLogin(entry);
  } catch (const std::exception& e) {
    FLog.WarnLimited("audit", std::string("a login could not be recorded: ") + e.what());
  }
}

void TAuthenticator::RecordRefusal(const TAuditEntry& entry) noexcept {
  try {
    FUsers->RecordAudit(entry);
  } catch (const std::exception& e) {
    FLog.WarnLimited("audit", std::string("a refused call could not be recorded: ") + e.what());
  }
}

}  // namespace ds::server

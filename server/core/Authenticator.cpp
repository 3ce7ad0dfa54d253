/*
 * Stands between logins and calls on one side and the user directory on the other. A login gets
 * its verifier and a fresh standing from the directory; later calls refresh that standing through
 * the in-memory standings when the directory offers a source, and otherwise ask the directory
 * again. Failures differ by use: a login that cannot be judged raises, a call goes on with what is
 * known, and a failed audit write is only logged.
 */
#include "server/core/Authenticator.h"

#include <chrono>

#include "platform/sys/Exceptions.h"
#include "platform/wire/WireErrors.h"

namespace ds::server {

// users is moved from in the first initializer, so the secret has to be fetched through FUsers,
// which is declared and therefore initialized before it.
TAuthenticator::TAuthenticator(std::shared_ptr<IUserDirectory> users, TServerLog& log)
    : FUsers(std::move(users)), FLog(log), FSecret(FUsers->DecoySecret()) {
  if (auto source = FUsers->StandingSource()) FStandings = std::make_unique<TUserStandings>(std::move(source), log);
}

void TAuthenticator::StoreUnreachable(const std::exception& e) const {
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  const int64_t interval = std::chrono::duration_cast<std::chrono::milliseconds>(TServerLog::kLimitInterval).count();
  int64_t last = FLastUnreachableLog.load();
  // 0 means nothing was logged yet. Of several threads that fail together, only the one whose
  // exchange succeeds writes the line; every one of them still throws below.
  if ((last == 0 || now - last >= interval) && FLastUnreachableLog.compare_exchange_strong(last, now))
    FLog.Error(std::string("the store is not reachable: ") + e.what());
  // The client gets the fixed text; the cause in e goes only to the log.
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

void TAuthenticator::Standing(const std::string& user, TKnownStanding& known) const {
  // Taken before the read: a snapshot at a later count replaces what was read.
  const int64_t version = FStandings ? FStandings->Version() : -1;
  try {
    // Assigned before the version, so when the read throws, both fields keep their old values.
    known.Standing = FUsers->Standing(user);
    known.Version = version;
  } catch (const std::exception& e) {
    // Raises only if nothing is known. With a cached source, a version read earlier counts as
    // knowledge even for a user who was found not to exist.
    if (known.Version < 0 && !known.Standing) StoreUnreachable(e);
  }
}

void TAuthenticator::CachedStanding(const std::string& user, TKnownStanding& known) const {
  if (!FStandings) return Standing(user, known);
  FStandings->Update(user, known);
}

void TAuthenticator::ConfirmedStanding(const std::string& user, TKnownStanding& known) const {
  if (!FStandings) return Standing(user, known);
  try {
    FStandings->Confirm(user, known);
  } catch (const std::exception& e) {
    // What was read last stands in: nobody can change it while the store is away.
    FLog.WarnLimited("standings", std::string("a user's role could not be read: ") + e.what());
    // Falls back to the standings in memory, so the call goes on while the store cannot be read.
    FStandings->Update(user, known);
  }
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

#pragma once
// The user directory of the login on the store's users table: verifiers, roles, the record
// of logins and the failed-login counts every server of the store shares.
#include <functional>
#include <memory>

#include "server/core/IUserDirectory.h"
#include "server/store/Store.h"

namespace ds::server {

/// IUserDirectory over the store's user role and audit trail; also hands the whole store to
/// the server classes, which give each of their parts the role it uses.
class TStoreUserDirectory final : public IUserDirectory, public ISharedLoginCounts {
 public:
  /// standings, when given, makes the source of every user's standing a server keeps in
  /// memory (once, when the server asks for it); without it each call asks the store.
  explicit TStoreUserDirectory(std::shared_ptr<TStore> store,
                               std::function<std::shared_ptr<IUserStandingSource>()> standings = {})
      : FStore(std::move(store)), FStandings(std::move(standings)) {}
  std::optional<TScramVerifier> FindUser(const std::string& name) override;
  void PutUser(const std::string& name, const TScramVerifier& verifier) override;
  bool HasAnyUser() override { return FStore->HasAnyUser(); }
  std::string DecoySecret() override { return FStore->DecoySecret(); }
  std::optional<TUserStanding> Standing(const std::string& name) override { return FStore->UserStanding(name); }
  /// A locked-out user's good proof is no failed login: it is recorded, nothing counted.
  void RecordLogin(const TAuditEntry& entry) override {
    if (entry.Outcome == "locked") return FStore->AddAudit(entry);
    FStore->RecordLogin(entry, entry.Outcome == "ok");
  }
  void RecordAudit(const TAuditEntry& entry) override { FStore->AddAudit(entry); }
  void ChangeVerifier(const std::string& name, const TScramVerifier& verifier, const TAuditEntry& entry) override;
  std::shared_ptr<IUserStandingSource> StandingSource() override { return FStandings ? FStandings() : nullptr; }
  ISharedLoginCounts* SharedLoginCounts() override { return this; }
  int64_t AddLoginFailure(const std::string& key, int64_t memoryMs) override {
    return FStore->AddLoginFailure(key, AuditNowMs(), memoryMs);
  }
  int64_t LoginFailures(const std::string& key, int64_t memoryMs) override {
    return FStore->LoginFailures(key, AuditNowMs(), memoryMs);
  }
  void ClearLoginFailures(const std::string& key) override { FStore->ClearLoginFailures(key); }
  /// The store the directory lives in.
  const std::shared_ptr<TStore>& Store() const { return FStore; }

 private:
  std::shared_ptr<TStore> FStore;
  std::function<std::shared_ptr<IUserStandingSource>()> FStandings;
};

}  // namespace ds::server

#pragma once
#include <filesystem>
#include <mutex>

#include "server/core/IUserDirectory.h"

namespace ds::server {

/// Users in a small text file (one line per user: name, salt, iterations, StoredKey,
/// ServerKey; binary fields in base64). Used when the server is built without its store.
class TFileUserDirectory : public IUserDirectory {
 public:
  explicit TFileUserDirectory(std::filesystem::path path) : FPath(std::move(path)) {}
  std::optional<TScramVerifier> FindUser(const std::string& name) override;
  void PutUser(const std::string& name, const TScramVerifier& verifier) override;
  bool HasAnyUser() override;
  /// Kept in a file beside the users' (".secret" added), readable by the server's user only.
  std::string DecoySecret() override;

 private:
  std::mutex FMutex;
  std::filesystem::path FPath;
};

}  // namespace ds::server

/*
 * Keeps users in a text file that is read afresh on each lookup, with no cache in between. PutUser
 * loads the whole file, changes one entry and writes everything back through a temporary file and
 * a rename. DecoySecret keeps its own file beside it, written the same way. One mutex covers these
 * read and write cycles, so two updates through the same object cannot lose each other's change.
 */
#include "server/core/FileUserDirectory.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "platform/sys/Exceptions.h"

namespace ds::server {
namespace {

using TUsers = std::map<std::string, TScramVerifier>;

// A file that cannot be opened gives no lines and so an empty map, the same as having no users.
TUsers Load(const std::filesystem::path& path) {
  TUsers users;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name, salt, iterations, stored, server;
    // Lines with fewer than five fields are skipped; anything after the fifth is ignored.
    if (!(fields >> name >> salt >> iterations >> stored >> server)) continue;
    const auto n = wire::Base64Decode(name);
    const auto s = wire::Base64Decode(salt);
    const auto k1 = wire::Base64Decode(stored);
    const auto k2 = wire::Base64Decode(server);
    if (!n || !s || !k1 || !k2) continue;
    // When a name occurs twice, the later line wins.
    users[*n] = TScramVerifier{*s, std::stoi(iterations), *k1, *k2};
  }
  return users;
}

}  // namespace

std::optional<TScramVerifier> TFileUserDirectory::FindUser(const std::string& name) {
  std::lock_guard lock(FMutex);
  const TUsers users = Load(FPath);
  auto it = users.find(name);
  if (it == users.end()) return std::nullopt;
  return it->second;
}

void TFileUserDirectory::PutUser(const std::string& name, const TScramVerifier& v) {
  std::lock_guard lock(FMutex);
  // Lines that Load skips are not in this map, so they disappear from the file with the next
  // write.
  TUsers users = Load(FPath);
  users[name] = v;
  const std::filesystem::path tmp = FPath.string() + ".tmp";
  {
    // The inner block destroys the stream, which flushes and closes it before the rename below.
    std::ofstream out(tmp, std::ios::trunc);
    for (const auto& [n, u] : users)
      out << wire::Base64Encode(n) << ' ' << wire::Base64Encode(u.Salt) << ' ' << u.Iterations << ' '
          << wire::Base64Encode(u.StoredKey) << ' ' << wire::Base64Encode(u.ServerKey) << '\n';
    // Throwing here leaves the existing user file untouched, since the rename has not happened
    // yet.
    if (!out) throw Exception("Cannot write the user file " + tmp.string());
  }
  ::chmod(tmp.c_str(), 0600);
  std::filesystem::rename(tmp, FPath);
}

std::string TFileUserDirectory::DecoySecret() {
  std::lock_guard lock(FMutex);
  const std::filesystem::path path = FPath.string() + ".secret";
  {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A missing, undecodable or too short secret falls through to making a new one. The 32 bytes
    // made below just meet this minimum, so the next call finds and returns them.
    if (const auto secret = wire::Base64Decode(text); secret && secret->size() >= 32) return *secret;
  }
  const std::string secret = wire::MakeRandomSecret(32);
  const std::filesystem::path tmp = path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc | std::ios::binary);
    out << wire::Base64Encode(secret);
    if (!out) throw Exception("Cannot write the secret file " + tmp.string());
  }
  ::chmod(tmp.c_str(), 0600);
  std::filesystem::rename(tmp, path);
  return secret;
}

bool TFileUserDirectory::HasAnyUser() {
  std::lock_guard lock(FMutex);
  return !Load(FPath).empty();
}

}  // namespace ds::server

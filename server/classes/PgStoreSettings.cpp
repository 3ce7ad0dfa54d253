#include "server/classes/PgStoreSettings.h"

#include <libpq-fe.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "server/core/ExitStatus.h"

namespace ds::server {
namespace {

// libpq quietly skips a password file it cannot read and only then fails the login, and
// names a missing CA only after connecting: checked here, each is a setting to mend.
constexpr const char* kFileKeywords[] = {"passfile", "sslrootcert", "sslcert", "sslkey", "sslcrl"};

struct TConnInfoFree {
  void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};

void CheckReadable(const std::string& what, const std::string& path) {
  if (::access(path.c_str(), R_OK) != 0)
    throw ESettingsError("The store URI's " + what + " " + path + " cannot be read: " + std::strerror(errno));
}

// Verifying the database's certificate without naming its authority reads the file libpq
// looks for by default: $PGSSLROOTCERT, else ~/.postgresql/root.crt of this process's user.
void CheckDefaultRootCertificate(const std::string& sslmode) {
  if (sslmode != "verify-ca" && sslmode != "verify-full") return;
  std::string path;
  if (const char* env = std::getenv("PGSSLROOTCERT"); env && *env) path = env;
  else if (const passwd* user = ::getpwuid(::geteuid()); user && user->pw_dir)
    path = std::string(user->pw_dir) + "/.postgresql/root.crt";
  if (path.empty() || ::access(path.c_str(), R_OK) == 0) return;
  throw ESettingsError("The store URI says sslmode=" + sslmode + " but names no sslrootcert, and " + path +
                       " cannot be read: " + std::strerror(errno) +
                       "; name the database's CA certificate with sslrootcert=FILE");
}

}  // namespace

void CheckPgStoreUri(const std::string& uri) {
  char* error = nullptr;
  std::unique_ptr<PQconninfoOption, TConnInfoFree> options(PQconninfoParse(uri.c_str(), &error));
  if (!options) {
    std::string message = error ? error : "out of memory";
    PQfreemem(error);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    throw ESettingsError("The store URI is not valid: " + message);
  }
  std::string sslmode = std::getenv("PGSSLMODE") ? std::getenv("PGSSLMODE") : "";
  bool rootCertificate = false;
  for (const PQconninfoOption* o = options.get(); o->keyword; ++o) {
    if (!o->val || !*o->val) continue;
    if (std::strcmp(o->keyword, "sslmode") == 0) sslmode = o->val;
    if (std::strcmp(o->keyword, "sslrootcert") == 0) rootCertificate = true;
    for (const char* keyword : kFileKeywords)
      if (std::strcmp(o->keyword, keyword) == 0) CheckReadable(keyword, o->val);
  }
  if (!rootCertificate) CheckDefaultRootCertificate(sslmode);
}

}  // namespace ds::server

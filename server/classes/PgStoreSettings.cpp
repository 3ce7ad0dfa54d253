#include "server/classes/PgStoreSettings.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <cerrno>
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
  for (const PQconninfoOption* o = options.get(); o->keyword; ++o) {
    if (!o->val || !*o->val) continue;
    for (const char* keyword : kFileKeywords) {
      if (std::strcmp(o->keyword, keyword) != 0) continue;
      if (::access(o->val, R_OK) != 0)
        throw ESettingsError(std::string("The store URI's ") + keyword + " " + o->val +
                             " cannot be read: " + std::strerror(errno));
    }
  }
}

}  // namespace ds::server

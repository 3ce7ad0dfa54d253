#include "server/core/ServerOptionTable.h"

#include "platform/sys/Exceptions.h"
#include "platform/sys/StrUtils.h"

namespace ds::server {

bool ParseSwitchValue(const std::string& value) {
  for (const char* yes : {"true", "yes", "on", "1"})
    if (SameText(value, yes)) return true;
  for (const char* no : {"false", "no", "off", "0"})
    if (SameText(value, no)) return false;
  throw EConvertError("'" + value + "' is not true or false");
}

int ParseIntInRange(const std::string& value, const char* what, int lo, int hi) {
  const int n = StrToInt(value);
  if (n < lo || n > hi)
    throw EConvertError(std::string(what) + " must be from " + std::to_string(lo) + " to " + std::to_string(hi));
  return n;
}

const std::vector<TServerOption>& ServerOptionTable() {
  static const std::vector<TServerOption> table = {
      {"db", "PATH", "the store's database file", ForAll,
       [](TServerOptions& o, const std::string& v) { o.DatabasePath = v; }},
      {"listen", "ADDR", "the address to listen on (default 127.0.0.1)", ForServe,
       [](TServerOptions& o, const std::string& v) { o.ListenAddress = v; }},
      {"port", "N", "the TCP port (default 211; 0 picks a free one)", ForServe,
       [](TServerOptions& o, const std::string& v) {
         o.Port = static_cast<uint16_t>(ParseIntInRange(v, "Port", 0, 65535));
       }},
      {"backup-dir", "DIR", "where backups are written (default: backups beside the database)", ForServe,
       [](TServerOptions& o, const std::string& v) { o.BackupDir = v; }},
      {"port-file", "FILE", "write the port listened on to FILE once listening", ForServe,
       [](TServerOptions& o, const std::string& v) { o.PortFile = v; }},
      {"fixed-clock", "\"YYYY-MM-DD HH:MM:SS\"", "answer every date-time request with this time", ForServe,
       [](TServerOptions& o, const std::string& v) { o.FixedClock = v; }},
      {"threads", "N", "threads serving the sessions (default: one per core)", ForServe,
       [](TServerOptions& o, const std::string& v) {
         o.Threads = static_cast<unsigned>(ParseIntInRange(v, "Threads", 1, 256));
       }},
      {"backup-pause", "MS", "pause this long between the steps of a backup (default 0)", ForServe,
       [](TServerOptions& o, const std::string& v) {
         o.BackupPauseMs = ParseIntInRange(v, "Backup pause", 0, 600000);
       }},
      {"tls-cert", "FILE", "serve TLS only, with this certificate chain (PEM; needs --tls-key)", ForServe,
       [](TServerOptions& o, const std::string& v) { o.TlsCertFile = v; }},
      {"tls-key", "FILE", "the private key of --tls-cert (PEM; keep it readable by the server only)", ForServe,
       [](TServerOptions& o, const std::string& v) { o.TlsKeyFile = v; }},
      {"verbose", nullptr, "log every request", ForAll,
       [](TServerOptions& o, const std::string& v) { o.Verbose = ParseSwitchValue(v); }},
      {"user", "NAME", "useradd: the user to add or whose password to change", ForUseradd,
       [](TServerOptions& o, const std::string& v) { o.User = v; }},
      {"password-file", "FILE", "useradd: read the password from FILE (else from standard input)", ForUseradd,
       [](TServerOptions& o, const std::string& v) { o.PasswordFile = v; }},
  };
  return table;
}

const TServerOption* FindServerOption(const std::string& name) {
  for (const TServerOption& option : ServerOptionTable())
    if (name == option.Name) return &option;
  return nullptr;
}

}  // namespace ds::server

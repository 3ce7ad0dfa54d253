/*
 * Turns the text of each dsserver option into a field of TServerOptions. An entry pairs a name and
 * its help with an Apply function that checks the text, through ParseIntInRange or
 * ParseSwitchValue for numbers and switches, and then stores it. ParseServerOptions looks entries
 * up by name for the command line and the configuration file alike, and ServerUsage prints them in
 * table order. The checks here see one value at a time; rules between options, such as db against
 * store, are left to ParseServerOptions.
 */
#include "server/core/ServerOptionTable.h"

#include "platform/sys/Exceptions.h"
#include "platform/sys/StrUtils.h"
#include "server/core/HttpEndpoint.h"

#include <tuple>

namespace ds::server {

bool ParseSwitchValue(const std::string& value) {
  for (const char* yes : {"true", "yes", "on", "1"})
    if (SameText(value, yes)) return true;
  for (const char* no : {"false", "no", "off", "0"})
    if (SameText(value, no)) return false;
  // Neither list matched, so the text is refused instead of counting as false. The message quotes
  // only the value; the callers put the place in front, as in "ds.conf:7: verbose: 'maybe' is not
  // true or false".
  throw EConvertError("'" + value + "' is not true or false");
}

// Callers cast the result to unsigned or uint16_t, so their lo must not be negative and their hi
// must fit the field: without the limit a port of 65536 would be stored as 0.
int ParseIntInRange(const std::string& value, const char* what, int lo, int hi) {
  const int n = StrToInt(value);
  // Both ends are allowed: for Port, 0 and 65535 pass, while -1 and 65536 raise "Port must be from
  // 0 to 65535".
  if (n < lo || n > hi)
    throw EConvertError(std::string(what) + " must be from " + std::to_string(lo) + " to " + std::to_string(hi));
  return n;
}

// Callers keep pointers to entries and compare them, so the vector must not change once built;
// being const and static, it stays as it is until the program ends.
const std::vector<TServerOption>& ServerOptionTable() {
  // Built at the first call, and by one thread only even if several arrive together. The lambdas
  // capture nothing, which is what lets them convert to the plain function pointer in Apply; a new
  // entry's lambda must do the same and write through o.
  static const std::vector<TServerOption> table = {
      {"db", "PATH", "the store's database file", ForAll,
       [](TServerOptions& o, const std::string& v) { o.DatabasePath = v; }},
      {"store", "URI",
       "instead of --db: a PostgreSQL store several servers share (a libpq URI)",
       ForAll,
       [](TServerOptions& o, const std::string& v) {
         // rfind with position 0 matches only at the start, so this is a prefix test, and one that
         // heeds letter case. The throw comes before the assignment, so a refused value leaves
         // StoreUri as it was.
         if (v.rfind("postgresql://", 0) != 0 && v.rfind("postgres://", 0) != 0)
           throw EConvertError("a PostgreSQL URI (postgresql://...) is expected");
         o.StoreUri = v;
       }},
      {"store-wait", "S",
       "seconds a call waits for the PostgreSQL store while no primary answers (a failover) before it fails "
       "(default 15)",
       ForAll,
       [](TServerOptions& o, const std::string& v) {
         o.StoreWaitSeconds = static_cast<unsigned>(ParseIntInRange(v, "Store wait", 0, 3600));
       }},
      {"listen", "ADDR", "the address to listen on (default 127.0.0.1)", ForServe,
       [](TServerOptions& o, const std::string& v) { o.ListenAddress = v; }},
      {"port", "N", "the TCP port (default 211; 0 picks a free one)", ForServe,
       [](TServerOptions& o, const std::string& v) {
         // The range is that of uint16_t, so the cast loses nothing; 0 must pass because it asks
         // for a free port.
         o.Port = static_cast<uint16_t>(ParseIntInRange(v, "Port", 0, 65535));
       }},
      {"backup-dir", "DIR", "where backups are written (default: backups beside the database)", ForServe,
       [](TServerOptions& o, const std::string& v) { o.BackupDir = v; }},
      {"port-file", "FILE", "write the port listened on to FILE once listening", ForServe,
       [](TServerOptions& o, const std::string& v) { o.PortFile = v; }},
      {"fixed-clock", "\"YYYY-MM-DD HH:MM:SS\"", "answer every date-time request with this time", ForServe,
       [](TServerOptions& o, const std::string& v) { o.FixedClock = v; }},
      {"threads", "N", "calls that run at once on the worker pool (default 8; calls waiting for a callback do not count)",
       ForServe,
       [](TServerOptions& o, const std::string& v) {
         o.Threads = static_cast<unsigned>(ParseIntInRange(v, "Threads", 1, 256));
       }},
      {"backup-pause", "MS", "pause this long between the steps of a backup (default 0)", ForServe,
       [](TServerOptions& o, const std::string& v) {
         o.BackupPauseMs = ParseIntInRange(v, "Backup pause", 0, 600000);
       }},
      {"callback-timeout", "S", "seconds a client has to answer a callback before its call fails (default 60)",
       ForServe,
       [](TServerOptions& o, const std::string& v) {
         o.CallbackTimeout = static_cast<unsigned>(ParseIntInRange(v, "Callback time-out", 1, 86400));
       }},
      {"frame-timeout", "S", "seconds a frame that has begun has to arrive whole (default 60)", ForServe,
       [](TServerOptions& o, const std::string& v) {
         o.FrameTimeout = static_cast<unsigned>(ParseIntInRange(v, "Frame time-out", 1, 86400));
       }},
      {"max-message", "MIB",
       "largest request or reply after the login, in MiB; longer than a frame (16 MiB) it travels in several "
       "(default 256, at most 1024)",
       ForServe,
       [](TServerOptions& o, const std::string& v) {
         o.MaxMessageMiB = static_cast<unsigned>(ParseIntInRange(v, "Message limit", 16, 1024));
       }},
      {"max-buffered", "MIB",
       "memory all sessions may hold for messages still arriving or waiting to go out and for open readers, "
       "in MiB; past it big senders wait (default a quarter of the machine's memory, at most 4096; at least "
       "--max-message)",
       ForServe,
       [](TServerOptions& o, const std::string& v) {
         // Zero in this field means a share of the machine's memory, and the range starts at 16,
         // so that default is had only by leaving the option out.
         o.MaxBufferedMiB = static_cast<unsigned>(ParseIntInRange(v, "Memory budget", 16, 1048576));
       }},
      {"max-readers", "N", "open readers of all sessions; a call that would open more gets an error (default 4096)",
       ForServe,
       [](TServerOptions& o, const std::string& v) {
         o.MaxReaders = static_cast<unsigned>(ParseIntInRange(v, "Open readers", 1, 1000000));
       }},
      {"login-timeout", "S", "seconds a client has to log in (default 30)", ForServe,
       [](TServerOptions& o, const std::string& v) {
         o.LoginTimeout = static_cast<unsigned>(ParseIntInRange(v, "Login time-out", 1, 3600));
       }},
      {"max-connections", "N", "connections in all; more are refused (default 4096)", ForServe,
       [](TServerOptions& o, const std::string& v) {
         o.MaxConnections = static_cast<unsigned>(ParseIntInRange(v, "Connections", 1, 1000000));
       }},
      {"max-pending-logins", "N", "connections not logged in yet; past it the oldest is dropped (default 1024)",
       ForServe,
       [](TServerOptions& o, const std::string& v) {
         o.MaxPendingLogins = static_cast<unsigned>(ParseIntInRange(v, "Pending logins", 1, 1000000));
       }},
      {"max-pending-per-address", "N",
       "connections not logged in yet from one address; more are refused (default 128)", ForServe,
       [](TServerOptions& o, const std::string& v) {
         o.MaxPendingPerAddress = static_cast<unsigned>(ParseIntInRange(v, "Pending logins per address", 1, 1000000));
       }},
      {"throttle-after", "N",
       "failed logins of one address or user before its logins are slowed down (default 5; 0: never)", ForServe,
       [](TServerOptions& o, const std::string& v) {
         // Zero has to pass, as it is the value that turns the slowing down off; the pending-login
         // limits above start at 1 instead.
         o.ThrottleAfter = static_cast<unsigned>(ParseIntInRange(v, "Throttle threshold", 0, 1000000));
       }},
      {"throttle-addresses", "BOOL",
       "slow down guessing per client address as well as per user (default yes; say no behind a "
       "TCP proxy, where every client has the proxy's address)",
       ForServe, [](TServerOptions& o, const std::string& v) { o.ThrottleAddresses = ParseSwitchValue(v); }},
      {"run-as", "USER", "started as root: run as USER once the port is bound", ForServe,
       [](TServerOptions& o, const std::string& v) { o.RunAs = v; }},
      {"tls-cert", "FILE", "serve TLS only, with this certificate chain (PEM; needs --tls-key)", ForServe,
       [](TServerOptions& o, const std::string& v) { o.TlsCertFile = v; }},
      {"tls-key", "FILE", "the private key of --tls-cert (PEM; keep it readable by the server only)", ForServe,
       [](TServerOptions& o, const std::string& v) { o.TlsKeyFile = v; }},
      {"http", "[ADDR:]PORT",
       "serve GET /health and /metrics over HTTP there (default: not at all; ADDR defaults to 127.0.0.1)",
       ForServe,
       [](TServerOptions& o, const std::string& v) {
         // ParseHttpAddress returns before either field is assigned, so if it raises, address and
         // port both keep their former values.
         std::tie(o.HttpAddress, o.HttpPort) = ParseHttpAddress(v);
       }},
      {"drain-timeout", "S",
       "on SIGTERM, seconds the calls under way may still run before the server stops (default 30)", ForServe,
       [](TServerOptions& o, const std::string& v) {
         o.DrainTimeout = static_cast<unsigned>(ParseIntInRange(v, "Drain time-out", 1, 86400));
       }},
      {"verbose", nullptr, "log every call (method, user, outcome, time taken) and every login", ForAll,
       [](TServerOptions& o, const std::string& v) { o.Verbose = ParseSwitchValue(v); }},
      {"audit-days", "N", "days the audit trail keeps its entries (default 400)", ForServe,
       [](TServerOptions& o, const std::string& v) {
         o.AuditDays = static_cast<unsigned>(ParseIntInRange(v, "Audit days", 1, 100000));
       }},
      {"user", "NAME", "useradd, usermod, userdel: the user; audit: only this user's entries", ForUseradd,
       [](TServerOptions& o, const std::string& v) { o.User = v; }},
      {"password-file", "FILE", "useradd: read the password from FILE (else from standard input)", ForUseradd,
       [](TServerOptions& o, const std::string& v) { o.PasswordFile = v; }},
      {"role", "ROLE", "useradd, usermod: reader, editor or admin (useradd's default: reader)", ForUseradd,
       [](TServerOptions& o, const std::string& v) {
         // The names are matched exactly, so "Admin" is refused, and so is an empty text. An empty
         // Role can therefore only mean that none was given, which ParseServerOptions relies on
         // when it checks usermod.
         if (v != "reader" && v != "editor" && v != "admin") throw EConvertError("reader, editor or admin is expected");
         o.Role = v;
       }},
      {"lock", nullptr, "usermod: lock the user out (their sessions end at their next call)", ForUseradd,
       [](TServerOptions& o, const std::string& v) { o.Lock = ParseSwitchValue(v); }},
      {"unlock", nullptr, "usermod: let a locked-out user log in again", ForUseradd,
       [](TServerOptions& o, const std::string& v) { o.Unlock = ParseSwitchValue(v); }},
      {"json", nullptr, "userlist, audit: print JSON", ForUseradd,
       [](TServerOptions& o, const std::string& v) { o.Json = ParseSwitchValue(v); }},
      {"since", "TIME", "audit: entries from TIME on (UTC, \"YYYY-MM-DD[ HH:MM[:SS]]\")", ForUseradd,
       [](TServerOptions& o, const std::string& v) { o.Since = v; }},
  };
  return table;
}

// A linear search by exact, case-sensitive name, without the leading dashes. The pointer leads
// into the static table, so it stays valid and is the same at each call for the same name;
// ParseServerOptions compares such pointers to see whether db or store was given.
const TServerOption* FindServerOption(const std::string& name) {
  for (const TServerOption& option : ServerOptionTable())
    if (name == option.Name) return &option;
  return nullptr;
}

}  // namespace ds::server

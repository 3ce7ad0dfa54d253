#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ds::server {

/// The options of dsserver, from its configuration file and its command line.
struct TServerOptions {
  /// "serve", "gencert", or a command on the users and the audit trail: "useradd",
  /// "usermod", "userdel", "userlist", "audit".
  std::string Command = "serve";
  /// --config: the configuration file read before the command line (empty: none).
  std::string ConfigFile;
  bool ShowHelp = false;
  bool ShowVersion = false;
  std::string DatabasePath;
  /// A PostgreSQL connection URI (--store); empty: the SQLite file of DatabasePath.
  std::string StoreUri;
  /// Seconds a call that needs the PostgreSQL store waits for a primary (--store-wait).
  unsigned StoreWaitSeconds = 15;
  std::string ListenAddress = "127.0.0.1";
  uint16_t Port = 211;
  std::string BackupDir;
  std::string PortFile;
  std::string FixedClock;
  std::string User;
  std::string PasswordFile;
  /// useradd, usermod: the role to give ("reader", "editor", "admin"); empty: none given.
  std::string Role;
  /// usermod: lock the user out, or let them in again.
  bool Lock = false, Unlock = false;
  /// userlist, audit: JSON instead of a table.
  bool Json = false;
  /// audit: entries from this time on (UTC, "YYYY-MM-DD[ HH:MM[:SS]]"); empty: all.
  std::string Since;
  /// Days the audit trail is kept.
  unsigned AuditDays = 400;
  /// Calls run at once off the I/O threads; a PostgreSQL store gets one connection each.
  unsigned Threads = 8;
  /// Milliseconds to pause after each backup step.
  int BackupPauseMs = 0;
  /// Seconds a client has to answer a callback, to send a frame that has begun, and to log in.
  unsigned CallbackTimeout = 60;
  unsigned FrameTimeout = 60;
  unsigned LoginTimeout = 30;
  /// Largest message a logged-in client may send or be sent, in MiB.
  unsigned MaxMessageMiB = 256;
  /// Memory all sessions may hold for messages and open readers, in MiB (0: a quarter of
  /// the machine's, at most 4 GiB); open readers in all.
  unsigned MaxBufferedMiB = 0;
  unsigned MaxReaders = 4096;
  /// Connections in all, and those not logged in yet, in all and per address.
  unsigned MaxConnections = 4096;
  unsigned MaxPendingLogins = 1024;
  unsigned MaxPendingPerAddress = 128;
  /// Failed logins from one address or for one user before they are slowed down; 0: never
  /// (behind a TCP proxy every client has the proxy's address).
  unsigned ThrottleAfter = 5;
  /// Whether client addresses are throttled as well as user names; off behind a TCP proxy.
  bool ThrottleAddresses = true;
  /// The user to run as once the port is bound, when started as root.
  std::string RunAs;
  bool Verbose = false;
  /// --http: the address and port of the health and metrics endpoint; empty: none.
  std::string HttpAddress;
  uint16_t HttpPort = 0;
  /// Seconds a drain (SIGTERM) lets the calls under way run.
  unsigned DrainTimeout = 30;
  /// serve: TLS only, with this certificate chain and key (PEM). gencert: the files to write.
  std::string TlsCertFile, TlsKeyFile;
  /// gencert: more names for the certificate, and how long it is valid.
  std::vector<std::string> CertNames;
  int CertDays = 365;

  bool operator==(const TServerOptions&) const = default;
};

/// Parses the arguments after the program name. The file named by --config is read first,
/// then its drop-ins FILE.d/*.conf by name, each overriding the ones before; the command
/// line's options override them all. A later source naming db or store replaces the store
/// of an earlier one. Raises EConvertError with a message
/// for the user on an unknown option or key, a bad value or a missing one.
TServerOptions ParseServerOptions(const std::vector<std::string>& args);
/// The usage text, listing every option.
std::string ServerUsage();

}  // namespace ds::server

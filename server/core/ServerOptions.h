#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ds::server {

/// The command line of dsserver.
struct TServerOptions {
  /// "serve" or "useradd".
  std::string Command = "serve";
  std::string DatabasePath;
  std::string ListenAddress = "127.0.0.1";
  uint16_t Port = 211;
  std::string BackupDir;
  std::string PortFile;
  std::string FixedClock;
  std::string User;
  std::string PasswordFile;
  /// Calls run at once off the I/O threads (0: the default, 8).
  unsigned Threads = 0;
  /// Milliseconds to pause after each backup step.
  int BackupPauseMs = 0;
  /// Seconds a client has to answer a callback, to send a frame that has begun, and to log in.
  unsigned CallbackTimeout = 60;
  unsigned FrameTimeout = 60;
  unsigned LoginTimeout = 30;
  /// Connections in all, and those not logged in yet, in all and per address.
  unsigned MaxConnections = 4096;
  unsigned MaxPendingLogins = 1024;
  unsigned MaxPendingPerAddress = 128;
  /// Failed logins from one address or for one user before they are slowed down; 0: never
  /// (behind a TCP proxy every client has the proxy's address).
  unsigned ThrottleAfter = 5;
  /// The user to run as once the port is bound, when started as root.
  std::string RunAs;
  bool Verbose = false;
};

/// Parses the arguments after the program name; raises EConvertError with a message for
/// the user on anything unknown or missing.
TServerOptions ParseServerOptions(const std::vector<std::string>& args);
/// The usage text.
const char* ServerUsage();

}  // namespace ds::server

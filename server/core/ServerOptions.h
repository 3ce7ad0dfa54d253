#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ds::server {

/// The command line of dsserver.
struct TServerOptions {
  /// "serve", "useradd" or "gencert".
  std::string Command = "serve";
  std::string DatabasePath;
  std::string ListenAddress = "127.0.0.1";
  uint16_t Port = 211;
  std::string BackupDir;
  std::string PortFile;
  std::string FixedClock;
  std::string User;
  std::string PasswordFile;
  unsigned Threads = 0;
  /// Milliseconds to pause after each backup step.
  int BackupPauseMs = 0;
  bool Verbose = false;
  /// serve: TLS only, with this certificate chain and key (PEM). gencert: the files to write.
  std::string TlsCertFile, TlsKeyFile;
  /// gencert: more names for the certificate, and how long it is valid.
  std::vector<std::string> CertNames;
  int CertDays = 365;
};

/// Parses the arguments after the program name; raises EConvertError with a message for
/// the user on anything unknown or missing.
TServerOptions ParseServerOptions(const std::vector<std::string>& args);
/// The usage text.
const char* ServerUsage();

}  // namespace ds::server

#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ds::server {

/// The options of dsserver, from its configuration file and its command line.
struct TServerOptions {
  /// "serve", "useradd" or "gencert".
  std::string Command = "serve";
  /// --config: the configuration file read before the command line (empty: none).
  std::string ConfigFile;
  bool ShowHelp = false;
  bool ShowVersion = false;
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

/// Parses the arguments after the program name. The file named by --config is read first;
/// the command line's options override its settings. Raises EConvertError with a message
/// for the user on an unknown option or key, a bad value or a missing one.
TServerOptions ParseServerOptions(const std::vector<std::string>& args);
/// The usage text, listing every option.
std::string ServerUsage();

}  // namespace ds::server

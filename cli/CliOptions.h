#pragma once
// The command line of dscli.
#include <string>
#include <vector>

namespace ds::cli {

/// What the command line asks for.
struct TCliOptions {
  std::string Host = "localhost";   ///< --host
  std::string Port = "211";         ///< --port, as typed (checked when connecting)
  std::string User;                 ///< --user
  std::string PasswordFile;         ///< --password-file
  std::string NewPasswordFile;      ///< passwd --new-password-file
  bool Tls = false;                 ///< --tls
  std::string TlsCAFile;            ///< --tls-ca
  std::string TlsServerName;        ///< --tls-name
  int TimeoutSeconds = 30;          ///< --timeout: longest silence of the server in a call
  std::string Command;              ///< call, rows, backup or passwd
  std::vector<std::string> Args;    ///< the subcommand's arguments
  bool Csv = false;                 ///< rows --csv
  bool ShowHelp = false;            ///< --help: print the usage, nothing else
  bool ShowVersion = false;         ///< --version: print the version, nothing else
};

/// A command line that cannot be run; main prints the message and the usage.
struct TUsageError {
  std::string Message;
};

/// Parses argv (without the program name); throws TUsageError.
TCliOptions ParseCommandLine(const std::vector<std::string>& args);
/// The usage text.
const char* UsageText();

}  // namespace ds::cli

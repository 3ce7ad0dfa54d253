#pragma once
#include <string>
#include <vector>

#include "server/core/ServerOptions.h"

namespace ds::server {

/// The commands an option belongs to on the command line (a configuration file may hold
/// any option: the service's file also serves "dsserver useradd --config FILE").
enum : unsigned { ForServe = 1, ForUseradd = 2, ForAll = ForServe | ForUseradd };

/// One option of dsserver: "--NAME VALUE" on the command line, "NAME = VALUE" in a
/// configuration file. An entry in ServerOptionTable is all a new option needs: the
/// command line, the configuration file and the usage text all come from the table.
struct TServerOption {
  const char* Name;
  /// What the value is, for the usage text ("N", "PATH"); nullptr for a switch, which takes
  /// no value on the command line and true/false (yes/no, on/off, 1/0) in a file.
  const char* ValueName;
  const char* Help;
  unsigned Commands;
  /// Checks value and stores it; raises EConvertError with a message for the user.
  void (*Apply)(TServerOptions& options, const std::string& value);
};

/// Every option, in the order the usage text lists them.
const std::vector<TServerOption>& ServerOptionTable();
/// The option called name, or nullptr.
const TServerOption* FindServerOption(const std::string& name);

/// A switch's value in a file: true/false, yes/no, on/off, 1/0 (any letter case).
bool ParseSwitchValue(const std::string& value);
/// A whole number from lo to hi; what names the value in the message.
int ParseIntInRange(const std::string& value, const char* what, int lo, int hi);

}  // namespace ds::server

#include "server/core/ServerOptions.h"

#include "platform/sys/Exceptions.h"
#include "platform/sys/StrUtils.h"

namespace ds::server {

const char* ServerUsage() {
  return "usage: dsserver --db PATH [--listen ADDR] [--port N] [--backup-dir DIR] [--port-file FILE]\n"
         "                [--fixed-clock \"YYYY-MM-DD HH:MM:SS\"] [--threads N] [--backup-pause MS]\n"
         "                [--run-as USER] [--callback-timeout S] [--frame-timeout S] [--login-timeout S]\n"
         "                [--max-connections N] [--max-pending-logins N] [--max-pending-per-address N]\n"
         "                [--throttle-after N]\n"
         "                [--verbose]\n"
         "       dsserver useradd --db PATH --user NAME [--password-file FILE]\n"
         "A password is never given on the command line: useradd reads it from the file,\n"
         "or else from standard input.\n";
}

TServerOptions ParseServerOptions(const std::vector<std::string>& args) {
  TServerOptions o;
  size_t i = 0;
  if (!args.empty() && args[0] == "useradd") {
    o.Command = "useradd";
    i = 1;
  }
  auto value = [&](const std::string& name) -> std::string {
    if (i + 1 >= args.size()) throw EConvertError("Option " + name + " needs a value");
    return args[++i];
  };
  auto number = [&](const std::string& name, int low, int high) -> unsigned {
    const int n = StrToInt(value(name));
    if (n < low || n > high)
      throw EConvertError("Option " + name + " must be from " + std::to_string(low) + " to " + std::to_string(high));
    return static_cast<unsigned>(n);
  };
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--db") o.DatabasePath = value(a);
    else if (a == "--listen" && o.Command == "serve") o.ListenAddress = value(a);
    else if (a == "--port" && o.Command == "serve") {
      const int port = StrToInt(value(a));
      if (port < 0 || port > 65535) throw EConvertError("Port must be from 0 to 65535");
      o.Port = static_cast<uint16_t>(port);
    } else if (a == "--backup-dir" && o.Command == "serve") o.BackupDir = value(a);
    else if (a == "--port-file" && o.Command == "serve") o.PortFile = value(a);
    else if (a == "--fixed-clock" && o.Command == "serve") o.FixedClock = value(a);
    else if (a == "--threads" && o.Command == "serve") {
      const int n = StrToInt(value(a));
      if (n < 1 || n > 256) throw EConvertError("Threads must be from 1 to 256");
      o.Threads = static_cast<unsigned>(n);
    } else if (a == "--backup-pause" && o.Command == "serve") {
      const int ms = StrToInt(value(a));
      if (ms < 0 || ms > 600000) throw EConvertError("Backup pause must be from 0 to 600000 ms");
      o.BackupPauseMs = ms;
    } else if (a == "--callback-timeout" && o.Command == "serve") o.CallbackTimeout = number(a, 1, 86400);
    else if (a == "--frame-timeout" && o.Command == "serve") o.FrameTimeout = number(a, 1, 86400);
    else if (a == "--login-timeout" && o.Command == "serve") o.LoginTimeout = number(a, 1, 3600);
    else if (a == "--max-connections" && o.Command == "serve") o.MaxConnections = number(a, 1, 1000000);
    else if (a == "--max-pending-logins" && o.Command == "serve") o.MaxPendingLogins = number(a, 1, 1000000);
    else if (a == "--max-pending-per-address" && o.Command == "serve") o.MaxPendingPerAddress = number(a, 1, 1000000);
    else if (a == "--throttle-after" && o.Command == "serve") o.ThrottleAfter = number(a, 0, 1000000);
    else if (a == "--run-as" && o.Command == "serve") o.RunAs = value(a);
    else if (a == "--verbose") o.Verbose = true;
    else if (a == "--user" && o.Command == "useradd") o.User = value(a);
    else if (a == "--password-file" && o.Command == "useradd") o.PasswordFile = value(a);
    else if (a == "--password" || a == "-p") throw EConvertError("Passwords are not taken on the command line");
    else throw EConvertError("Unknown argument: " + a);
  }
  if (o.DatabasePath.empty()) throw EConvertError("--db PATH is required");
  if (o.Command == "useradd" && o.User.empty()) throw EConvertError("--user NAME is required");
  return o;
}

}  // namespace ds::server

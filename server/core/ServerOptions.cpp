#include "server/core/ServerOptions.h"

#include "platform/sys/Exceptions.h"
#include "platform/sys/StrUtils.h"

namespace ds::server {

const char* ServerUsage() {
  return "usage: dsserver --db PATH [--listen ADDR] [--port N] [--backup-dir DIR] [--port-file FILE]\n"
         "                [--fixed-clock \"YYYY-MM-DD HH:MM:SS\"] [--threads N] [--backup-pause MS]\n"
         "                [--verbose]\n"
         "                [--tls-cert FILE --tls-key FILE]\n"
         "       dsserver useradd --db PATH --user NAME [--password-file FILE]\n"
         "       dsserver gencert --cert FILE --key FILE [--name HOST]... [--days N]\n"
         "With --tls-cert the server speaks TLS only. gencert writes a self-signed pair for\n"
         "trying it out (key file readable by its owner only).\n"
         "A password is never given on the command line: useradd reads it from the file,\n"
         "or else from standard input.\n";
}

TServerOptions ParseServerOptions(const std::vector<std::string>& args) {
  TServerOptions o;
  size_t i = 0;
  if (!args.empty() && (args[0] == "useradd" || args[0] == "gencert")) {
    o.Command = args[0];
    i = 1;
  }
  auto value = [&](const std::string& name) -> std::string {
    if (i + 1 >= args.size()) throw EConvertError("Option " + name + " needs a value");
    return args[++i];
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
    } else if (a == "--verbose") o.Verbose = true;
    else if (a == "--user" && o.Command == "useradd") o.User = value(a);
    else if (a == "--password-file" && o.Command == "useradd") o.PasswordFile = value(a);
    else if (a == "--tls-cert" && o.Command == "serve") o.TlsCertFile = value(a);
    else if (a == "--tls-key" && o.Command == "serve") o.TlsKeyFile = value(a);
    else if (a == "--cert" && o.Command == "gencert") o.TlsCertFile = value(a);
    else if (a == "--key" && o.Command == "gencert") o.TlsKeyFile = value(a);
    else if (a == "--name" && o.Command == "gencert") o.CertNames.push_back(value(a));
    else if (a == "--days" && o.Command == "gencert") {
      o.CertDays = StrToInt(value(a));
      if (o.CertDays < 1 || o.CertDays > 3650) throw EConvertError("Days must be from 1 to 3650");
    } else if (a == "--password" || a == "-p") throw EConvertError("Passwords are not taken on the command line");
    else throw EConvertError("Unknown argument: " + a);
  }
  if (o.Command == "gencert") {
    if (o.TlsCertFile.empty() || o.TlsKeyFile.empty()) throw EConvertError("gencert needs --cert FILE and --key FILE");
    return o;
  }
  if (o.TlsCertFile.empty() != o.TlsKeyFile.empty())
    throw EConvertError("--tls-cert and --tls-key go together");
  if (o.DatabasePath.empty()) throw EConvertError("--db PATH is required");
  if (o.Command == "useradd" && o.User.empty()) throw EConvertError("--user NAME is required");
  return o;
}

}  // namespace ds::server

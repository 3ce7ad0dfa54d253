/*
 * Builds one TServerOptions from the defaults, the configuration file with its drop-ins and the
 * command line, or from a small option set of its own for gencert. ParseServerOptions at first
 * only collects the command line's options, because --config may stand anywhere among them; then
 * it applies the file, and after it what it collected, so that the later source wins. KeepOneStore
 * runs after each source to drop the store of an earlier one. The rules between options are
 * checked last, on the merged result.
 */
#include "server/core/ServerOptions.h"

#include "platform/sys/Exceptions.h"
#include "server/core/ConfigFile.h"
#include "server/core/ServerOptionTable.h"

namespace ds::server {
namespace {

// The five user and audit commands share one bit and so accept the same options. "useradd --port
// 1" is refused because ForServe & ForUseradd is 1 & 2, which is 0.
unsigned CommandBit(const std::string& command) { return command == "serve" ? ForServe : ForUseradd; }

bool IsUserCommand(const std::string& word) {
  for (const char* command : {"useradd", "usermod", "userdel", "userlist", "audit"})
    if (word == command) return true;
  return false;
}

/// One option as given on the command line, applied after the configuration file.
struct TGivenOption {
  const TServerOption* Option;
  std::string Value;
};

// Each source of settings (a file, the command line) names at most one store; a later
// source's store replaces an earlier one's, whichever of db and store each names.
void KeepOneStore(TServerOptions& o, bool db, bool store, const std::string& both) {
  if (db && store) throw EConvertError(both);
  // The source's values are already stored, so both fields may be set here: after db = a.db in the
  // file and --store on the command line, DatabasePath is the one to clear. A source naming
  // neither changes nothing.
  if (db) o.StoreUri.clear();
  if (store) o.DatabasePath.clear();
}

void ApplyConfigEntries(TServerOptions& o, const std::string& file) {
  // The lines of the last db and store entries; 0 means not seen and turns into false for
  // KeepOneStore.
  int dbLine = 0, storeLine = 0;
  for (const TConfigEntry& entry : ReadConfigFile(file)) {
    const std::string where = file + ":" + std::to_string(entry.Line) + ": ";
    const TServerOption* option = FindServerOption(entry.Key);
    // Comes before the test for an unknown key: the table has no password entry, so this hint
    // would otherwise never be shown.
    if (entry.Key == "password") throw EConvertError(where + "passwords are not kept here; use password-file");
    if (!option) throw EConvertError(where + "unknown key '" + entry.Key + "'");
    try {
      option->Apply(o, entry.Value);
    } catch (const EConvertError& e) {
      throw EConvertError(where + entry.Key + ": " + e.what());
    }
    if (entry.Key == "db") dbLine = entry.Line;
    if (entry.Key == "store") storeLine = entry.Line;
  }
  KeepOneStore(o, dbLine, storeLine,
               file + ": give either db (line " + std::to_string(dbLine) + ") or store (line " +
                   std::to_string(storeLine) + "), not both");
}

// The file, then its drop-ins in name order: a key set later wins.
void ApplyConfigFile(TServerOptions& o) {
  ApplyConfigEntries(o, o.ConfigFile);
  for (const std::string& dropIn : ConfigDropIns(o.ConfigFile)) ApplyConfigEntries(o, dropIn);
}

// gencert is a tool beside the server, not a server setting: its own few options, no file.
TServerOptions ParseGencertOptions(const std::vector<std::string>& args) {
  TServerOptions o;
  o.Command = "gencert";
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      o.ShowHelp = true;
      continue;
    }
    // Each option other than help takes a value, so none of them can be the last argument; this is
    // tested before the name is looked at.
    if (i + 1 >= args.size()) throw EConvertError("Unknown argument or missing value: " + a);
    const std::string& v = args[++i];
    if (a == "--cert") o.TlsCertFile = v;
    else if (a == "--key") o.TlsKeyFile = v;
    else if (a == "--name") o.CertNames.push_back(v);
    else if (a == "--days") o.CertDays = ParseIntInRange(v, "Days", 1, 3650);
    else throw EConvertError("Unknown argument: " + a);
  }
  if (!o.ShowHelp && (o.TlsCertFile.empty() || o.TlsKeyFile.empty()))
    throw EConvertError("gencert needs --cert FILE and --key FILE");
  return o;
}

}  // namespace

std::string ServerUsage() {
  std::string text =
      "usage: dsserver [--config FILE] [--db PATH | --store URI] [OPTION...]\n"
      "       dsserver useradd [--config FILE] [--db PATH | --store URI] --user NAME [--role ROLE]\n"
      "                [--password-file FILE]\n"
      "       dsserver usermod [--db PATH | --store URI] --user NAME [--role ROLE] [--lock | --unlock]\n"
      "       dsserver userdel [--db PATH | --store URI] --user NAME\n"
      "       dsserver userlist [--db PATH | --store URI] [--json]\n"
      "       dsserver audit [--db PATH | --store URI] [--since TIME] [--user NAME] [--json]\n"
      "       dsserver gencert --cert FILE --key FILE [--name HOST]... [--days N]\n"
      "       dsserver --help | --version\n"
      "The store is --db or --store, on the command line or in the configuration file.\n"
      "gencert writes a self-signed certificate and its key (mode 0600) for trying TLS out.\n"
      "Options (each may also stand in the configuration file as \"NAME = VALUE\", and in its\n"
      "drop-ins FILE.d/*.conf, read after it by name; a later setting wins, the command line\n"
      "last, and a later db or store replaces the other):\n";
  for (const TServerOption& option : ServerOptionTable()) {
    std::string left = std::string("  --") + option.Name;
    if (option.ValueName) left += std::string(" ") + option.ValueName;
    // The help starts after 32 characters. "  --db PATH" has 11 and is padded; the fixed-clock
    // entry has 37, so its help goes on the next line. Exactly 32 does too, as no blank would be
    // left between.
    if (left.size() < 32) left.resize(32, ' ');
    else left += "\n" + std::string(32, ' ');
    text += left + option.Help + "\n";
  }
  text +=
      "A password is never given on the command line: useradd reads it from the file,\n"
      "or else from standard input.\n";
  return text;
}

TServerOptions ParseServerOptions(const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "gencert") return ParseGencertOptions(args);
  TServerOptions o;
  size_t i = 0;
  if (!args.empty() && IsUserCommand(args[0])) {
    o.Command = args[0];
    i = 1;
  }
  std::vector<TGivenOption> given;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") { o.ShowHelp = true; continue; }
    if (a == "--version") { o.ShowVersion = true; continue; }
    if (a == "--password" || a == "-p") throw EConvertError("Passwords are not taken on the command line");
    if (a.rfind("--", 0) != 0) throw EConvertError("Unknown argument: " + a);
    // "--name value" or "--name=value".
    const size_t eq = a.find('=');
    // For "--port=8080" eq is 6, so the name is the 4 characters from index 2 on. The argument
    // starts with "--", so eq is at least 2 and the subtraction cannot wrap. Only the first '='
    // splits; later ones stay in the value.
    const std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    // Moves i past the value in the two-argument form, so it may be called only once per option.
    auto value = [&]() -> std::string {
      if (eq != std::string::npos) return a.substr(eq + 1);
      if (i + 1 >= args.size()) throw EConvertError("Option --" + name + " needs a value");
      return args[++i];
    };
    // Has no entry in the table, hence the handling here; inside a file the same name is refused
    // as an unknown key.
    if (name == "config") { o.ConfigFile = value(); continue; }
    const TServerOption* option = FindServerOption(name);
    if (!option || !(option->Commands & CommandBit(o.Command))) throw EConvertError("Unknown argument: " + a);
    if (!option->ValueName && eq != std::string::npos) throw EConvertError("Option --" + name + " takes no value");
    given.push_back({option, option->ValueName ? value() : "true"});
  }
  // Returns before the file is read and the rules are checked, so help works without a store or a
  // readable file.
  if (o.ShowHelp || o.ShowVersion) return o;
  if (!o.ConfigFile.empty()) ApplyConfigFile(o);
  bool db = false, store = false;
  for (const TGivenOption& g : given) {
    try {
      g.Option->Apply(o, g.Value);
    } catch (const EConvertError& e) {
      throw EConvertError(std::string("--") + g.Option->Name + ": " + e.what());
    }
    db = db || g.Option == FindServerOption("db");
    store = store || g.Option == FindServerOption("store");
  }
  KeepOneStore(o, db, store, "Give either --db or --store, not both");
  if (o.DatabasePath.empty() && o.StoreUri.empty())
    throw EConvertError("--db PATH or --store URI is required (or db = PATH, store = URI in the configuration file)");
  // userlist and audit can do without a user, so only these three insist on one.
  const bool namesUser = o.Command == "useradd" || o.Command == "usermod" || o.Command == "userdel";
  if (namesUser && o.User.empty()) throw EConvertError("--user NAME is required");
  if (o.Lock && o.Unlock) throw EConvertError("Give either --lock or --unlock, not both");
  if (o.Command == "usermod" && o.Role.empty() && !o.Lock && !o.Unlock)
    throw EConvertError("usermod needs --role ROLE, --lock or --unlock");
  if ((o.Lock || o.Unlock) && o.Command != "usermod") throw EConvertError("--lock and --unlock go with usermod");
  if (!o.Role.empty() && o.Command != "useradd" && o.Command != "usermod")
    throw EConvertError("--role goes with useradd or usermod");
  // True when exactly one of the two is empty. The pair may come from different sources, say the
  // certificate from the file and the key from the command line.
  if (o.TlsCertFile.empty() != o.TlsKeyFile.empty()) throw EConvertError("--tls-cert and --tls-key go together");
  return o;
}

}  // namespace ds::server

// dsserver's commands on the users and the audit trail: each change is recorded in the trail,
// in the same transaction, as the system user who ran the command.
#include <cstdio>
#include <ctime>

#include "platform/sys/Exceptions.h"
#include "platform/wire/Scram.h"
#include "server/classes/StoreUserDirectory.h"
#include "server/core/HostName.h"
#include "server/core/PasswordInput.h"
#include "server/core/ServerClasses.h"
#include "server/core/ServerOptions.h"
#include "server/store/ChangeKeys.h"
#include "server/store/PgUserStandings.h"
#include "server/store/SqliteUserStandings.h"

namespace ds::server {
namespace {

// Builds the entry for a command run on this host. The outcome is already "ok" before the store is
// asked, so the entry may be kept only together with a change that succeeds.
TAuditEntry CommandAudit(const std::string& action, const std::string& detail) {
  return TAuditEntry{AuditNowMs(), CommandUserName(), "local", HostName(), action, "ok", detail, {}};
}

/// "YYYY-MM-DD HH:MM:SS.mmm" in UTC; with iso, "YYYY-MM-DDTHH:MM:SS.mmmZ".
std::string FormatTime(int64_t ms, bool iso = false) {
  // gmtime_r takes whole seconds, so the milliseconds are split off here and put back as text
  // below: 1500 becomes second 1 and ".500".
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[40];
  std::strftime(text, sizeof text, iso ? "%Y-%m-%dT%H:%M:%S" : "%Y-%m-%d %H:%M:%S", &utc);
  char millis[8];
  // Padded to three digits, so a remainder of 7 gives ".007" and not ".7".
  std::snprintf(millis, sizeof millis, ".%03d", static_cast<int>(ms % 1000));
  return std::string(text) + millis + (iso ? "Z" : "");
}

// Turns a UTC date, with or without a time, into milliseconds since 1970, the unit of
// TAuditEntry::TimeMs.
int64_t ParseSince(const std::string& text) {
  std::tm utc{};
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char rest = 0;
  // The separator, blanks or T, is matched but not counted in n. The final %c is there to catch a
  // character after the seconds, which raises n to 7.
  const int n = std::sscanf(text.c_str(), "%4d-%2d-%2d%*[ T]%2d:%2d:%2d%c", &year, &month, &day, &hour, &minute,
                            &second, &rest);
  // n is 3 for a date, 5 with hours and minutes and 6 with seconds: "2024-03-05 14:30" gives 5 and
  // leaves second at 0. An hour without minutes gives 4 and is refused.
  if ((n != 3 && n != 5 && n != 6) || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
      second > 60)
    throw EConvertError("--since: \"YYYY-MM-DD[ HH:MM[:SS]]\" (UTC) is expected, not '" + text + "'");
  // std::tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
  utc.tm_year = year - 1900;
  utc.tm_mon = month - 1;
  utc.tm_mday = day;
  utc.tm_hour = hour;
  utc.tm_min = minute;
  utc.tm_sec = second;
  // timegm reads the fields as UTC, whatever the host's time zone; mktime would shift them.
  // "1970-01-02" gives 86400 seconds, so 86400000.
  return static_cast<int64_t>(::timegm(&utc)) * 1000;
}

// Callers add no quotation marks around the result, and use it for each text that could hold
// characters JSON must escape.
std::string Quoted(const std::string& text) {
  std::string out;
  AppendJSONString(text, out);
  return out;
}

int UserAdd(const TServerOptions& o, IUserStore& store) {
  if (o.User.empty() || o.User.size() > 256) throw Exception("The user name must have 1 to 256 characters");
  const std::string password = o.PasswordFile.empty() ? ReadPasswordStdin() : ReadPasswordFile(o.PasswordFile);
  if (password.empty()) throw Exception("The password must not be empty");
  const wire::TScramVerifier v = wire::MakeScramVerifier(password);
  const std::optional<TUserRole> role = o.Role.empty() ? std::nullopt : UserRoleFromName(o.Role);
  // Has to be asked before SaveUser: afterwards the user exists in either case, and the audit
  // detail could not tell a new user from a replaced password.
  const bool existed = store.UserStanding(o.User).has_value();
  // For a user ann and no role given, the detail is "user=ann role=reader" when she is new and
  // "user=ann (password replaced)" when she existed. A given role is named in both cases.
  store.SaveUser({o.User, v.Salt, v.Iterations, v.StoredKey, v.ServerKey}, role,
                 CommandAudit("useradd", "user=" + o.User +
                                             (role ? " role=" + o.Role : existed ? "" : " role=reader") +
                                             (existed ? " (password replaced)" : "")));
  // Read back from the store, because without a role option the command itself does not know which
  // role the user now holds.
  const std::optional<TUserStanding> now = store.UserStanding(o.User);
  std::printf("user %s saved (%s)\n", o.User.c_str(), now ? UserRoleName(now->Role) : "?");
  return 0;
}

int UserMod(const TServerOptions& o, IUserStore& store) {
  const std::optional<TUserRole> role = o.Role.empty() ? std::nullopt : UserRoleFromName(o.Role);
  // Three states: empty leaves the lock alone, true locks, false unlocks. Should both options be
  // set, the later assignment wins and the user is unlocked.
  std::optional<bool> locked;
  if (o.Lock) locked = true;
  if (o.Unlock) locked = false;
  std::string detail = "user=" + o.User;
  if (role) detail += " role=" + o.Role;
  if (locked) detail += *locked ? " locked" : " unlocked";
  // A false result means there is no such user; the status 1 returned then also keeps
  // RunUserCommand from waiting for the servers.
  if (!store.ChangeUser(o.User, role, locked, CommandAudit("usermod", detail))) {
    std::fprintf(stderr, "dsserver: there is no user %s\n", o.User.c_str());
    return 1;
  }
  // The temporary strings behind c_str() live until the end of this full expression, so printf may
  // read them; a pointer kept past this statement would dangle.
  std::printf("user %s changed:%s%s\n", o.User.c_str(), role ? (" role " + o.Role).c_str() : "",
              locked ? (*locked ? " locked out" : " unlocked") : "");
  return 0;
}

int UserDel(const TServerOptions& o, IUserStore& store) {
  if (!store.DeleteUser(o.User, CommandAudit("userdel", "user=" + o.User))) {
    std::fprintf(stderr, "dsserver: there is no user %s\n", o.User.c_str());
    return 1;
  }
  std::printf("user %s removed\n", o.User.c_str());
  return 0;
}

int UserList(const TServerOptions& o, IUserStore& store) {
  const std::vector<TUserInfo> users = store.ListUsers();
  if (o.Json) {
    std::string out = "[";
    for (size_t i = 0; i < users.size(); ++i) {
      const TUserInfo& u = users[i];
      // The separator goes before each element but the first, so no comma trails and an empty list
      // prints as "[]". A user who never logged in gets a JSON null for lastLogin, not an empty
      // text.
      out += (i ? ",\n " : "") + std::string("{\"user\":") + Quoted(u.UserName) + ",\"role\":\"" +
             UserRoleName(u.Role) + "\",\"locked\":" + (u.Locked ? "true" : "false") + ",\"lastLogin\":" +
             (u.LastLoginMs ? Quoted(FormatTime(*u.LastLoginMs, true)) : "null") +
             ",\"failedLogins\":" + std::to_string(u.FailedLogins) + "}";
    }
    std::printf("%s]\n", out.c_str());
    return 0;
  }
  std::printf("%-24s %-7s %-6s %-23s %s\n", "USER", "ROLE", "LOCKED", "LAST LOGIN (UTC)", "FAILED LOGINS");
  for (const TUserInfo& u : users)
    std::printf("%-24s %-7s %-6s %-23s %lld\n", u.UserName.c_str(), UserRoleName(u.Role), u.Locked ? "yes" : "no",
                u.LastLoginMs ? FormatTime(*u.LastLoginMs).c_str() : "never",
                static_cast<long long>(u.FailedLogins));
  return 0;
}

int Audit(const TServerOptions& o, IAuditTrail& store) {
  // Without --since the listing starts at 0, the beginning of 1970. The user filter is handed on
  // as given, even when empty.
  const std::vector<TAuditEntry> entries =
      store.ListAudit({o.Since.empty() ? int64_t{0} : ParseSince(o.Since), o.User});
  if (o.Json) {
    std::string out = "[";
    for (size_t i = 0; i < entries.size(); ++i) {
      const TAuditEntry& e = entries[i];
      // An entry without an apply id shows null here, while the text form below leaves out the
      // whole "apply=" part.
      out += (i ? ",\n " : "") + std::string("{\"time\":") + Quoted(FormatTime(e.TimeMs, true)) +
             ",\"user\":" + Quoted(e.User) + ",\"address\":" + Quoted(e.Address) + ",\"instance\":" +
             Quoted(e.Instance) + ",\"action\":" + Quoted(e.Action) + ",\"outcome\":" + Quoted(e.Outcome) +
             ",\"detail\":" + Quoted(e.Detail) + ",\"applyId\":" + (e.ApplyId.empty() ? "null" : Quoted(e.ApplyId)) +
             "}";
    }
    std::printf("%s]\n", out.c_str());
    return 0;
  }
  for (const TAuditEntry& e : entries)
    std::printf("%s  %-12s %-16s %-22s %-8s %-11s %s%s\n", FormatTime(e.TimeMs).c_str(), e.User.c_str(),
                e.Address.c_str(), e.Instance.c_str(), e.Action.c_str(), e.Outcome.c_str(), e.Detail.c_str(),
                e.ApplyId.empty() ? "" : (" apply=" + e.ApplyId).c_str());
  return 0;
}

// The change holds at the next call of every session once every server holds it: the command
// returns when they all say so.
void HeardEverywhere(const TServerServices& services) {
  // Bounds the wait, so a server that does not answer cannot hang the command. Running out of time
  // only prints a warning: the function returns nothing, and the exit status stays 0.
  constexpr std::chrono::seconds kBound{5};
  int behind = 0;
  try {
    behind = services.StoreUri.empty() ? WaitForServersToHoldStandings(services.DatabasePath, kBound)
                                       : WaitForServersToHoldStandings(services.StoreUri, kBound);
  } catch (const std::exception& e) {
    // The change is made and kept; only the word of the servers could not be had.
    std::fprintf(stderr, "dsserver: the change is made; whether every server holds it is not known: %s\n", e.what());
    return;
  }
  if (behind > 0)
    std::fprintf(stderr,
                 "dsserver: %d server(s) did not confirm the change within %lld s; they apply it once they hear "
                 "from the store\n",
                 behind, static_cast<long long>(kBound.count()));
}

}  // namespace

int RunUserCommand(const TServerOptions& options, TServerServices& services) {
  auto directory = std::dynamic_pointer_cast<TStoreUserDirectory>(services.Users);
  if (!directory) throw EInvalidOperation("The user commands need the store's user directory");
  TStore& store = *directory->Store();
  // Stays -1 unless one of the three changing commands ran, which lets the test below tell them
  // from the commands that only read.
  int status = -1;
  if (options.Command == "useradd") status = UserAdd(options, store);
  if (options.Command == "usermod") status = UserMod(options, store);
  if (options.Command == "userdel") status = UserDel(options, store);
  if (status >= 0) {
    // Waits only after a change that was made; with status 1 there is nothing for the servers to
    // hear.
    if (status == 0) HeardEverywhere(services);
    return status;
  }
  if (options.Command == "userlist") return UserList(options, store);
  if (options.Command == "audit") return Audit(options, store);
  throw EInvalidOperation("Unknown command " + options.Command);
}

}  // namespace ds::server

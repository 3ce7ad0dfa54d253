#include "server/core/ServerMain.h"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/sys/Version.h"
#include "platform/wire/Scram.h"
#include "server/core/CertificateMaker.h"
#include "server/core/ExitStatus.h"
#include "server/core/HttpEndpoint.h"
#include "server/core/PasswordInput.h"
#include "server/core/Privileges.h"
#include "server/core/Server.h"
#include "server/core/ServerClock.h"
#include "server/core/ServerOptions.h"
#include "server/core/StoreOwner.h"
#include "server/core/SystemdNotifier.h"

namespace ds::server {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

void AddUser(IUserDirectory& users, const std::string& user, const std::string& password) {
  if (password.empty()) throw Exception("The password must not be empty");
  if (user.empty() || user.size() > 256) throw Exception("The user name must have 1 to 256 characters");
  users.PutUser(user, wire::MakeScramVerifier(password));
}

void WritePortFile(const std::string& path, uint16_t port) {
  // Write then rename, so a reader never sees half a number.
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << port << '\n';
    if (!out) throw Exception("Cannot write the port file " + path);
  }
  std::filesystem::rename(tmp, path);
}

// Enough descriptors for the connections allowed, as far as the hard limit lets; returns
// how many connections fit beside the store's and the backups' files.
size_t RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return SIZE_MAX;
  if (limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  return limit.rlim_cur > 128 ? static_cast<size_t>(limit.rlim_cur - 64) : 64;
}

// The files the server keeps using after it gave root's rights up.
std::vector<std::filesystem::path> ServerFiles(const TServerServices& services) {
  const std::string db = services.DatabasePath.string();
  // The folder where the server says which users' standings it holds, and its file there.
  const std::string standings = db + "-standings";
  return {services.DatabasePath, db + "-wal", db + "-shm", db + "-journal", db + ".users", db + ".users.secret",
          standings, standings + "/" + std::to_string(::getpid()), services.BackupDir};
}

std::unique_ptr<THttpEndpoint> StartHttp(const TServerOptions& options, const TServerServices& services,
                                         TServer& server) {
  THttpEndpoint::THandlers handlers;
  std::shared_ptr<IStoreProbe> probe = services.StoreProbe;
  handlers.Health = [&server, probe] {
    if (server.Draining()) return THttpEndpoint::THealth{false, "draining"};
    if (probe && !probe->Reachable()) return THttpEndpoint::THealth{false, "the store cannot be reached"};
    return THttpEndpoint::THealth{};
  };
  handlers.Metrics = [&server, probe] {
    TServerGauges gauges = server.Gauges();
    if (probe) gauges.StoreConnectionsInUse = probe->ConnectionsInUse();
    return server.Metrics().Render(gauges);
  };
  return std::make_unique<THttpEndpoint>(options.HttpAddress, options.HttpPort, std::move(handlers));
}

// A store with no user yet gets the one the environment names; false when it names none.
bool EnsureFirstUser(const TServerOptions& options, TServerServices& services) {
  if (services.Users->HasAnyUser()) return true;
  const std::string initial = Env("DSSERVER_INITIAL_PASSWORD_FILE");
  if (initial.empty()) {
    std::fprintf(stderr,
                 "dsserver: no user exists yet. Add one with:\n"
                 "  dsserver useradd %s --user NAME [--password-file FILE]\n"
                 "or set DSSERVER_INITIAL_PASSWORD_FILE (and DSSERVER_INITIAL_USER, default admin).\n",
                 options.StoreUri.empty() ? ("--db " + options.DatabasePath).c_str() : "--store URI");
    return false;
  }
  const std::string user = Env("DSSERVER_INITIAL_USER").empty() ? "admin" : Env("DSSERVER_INITIAL_USER");
  AddUser(*services.Users, user, ReadPasswordFile(initial));
  services.Log->Warn("added the initial user " + user);
  return true;
}

TServerConfig ServerConfigOf(const TServerOptions& options) {
  TServerConfig config;
  config.ListenAddress = options.ListenAddress;
  config.Port = options.Port;
  if (options.Threads) config.Workers = options.Threads;
  config.CallbackTimeout = std::chrono::seconds(options.CallbackTimeout);
  config.FrameTimeout = std::chrono::seconds(options.FrameTimeout);
  config.MaxMessage = static_cast<size_t>(options.MaxMessageMiB) * 1024 * 1024;
  config.LoginTimeout = std::chrono::seconds(options.LoginTimeout);
  if (options.MaxBufferedMiB != 0 && options.MaxBufferedMiB < options.MaxMessageMiB)
    throw EConvertError("--max-buffered (" + std::to_string(options.MaxBufferedMiB) +
                        " MiB) must be at least --max-message (" + std::to_string(options.MaxMessageMiB) +
                        " MiB): a message that fits no budget could never arrive");
  config.MaxBuffered = static_cast<size_t>(options.MaxBufferedMiB) * 1024 * 1024;
  config.MaxReaders = options.MaxReaders;
  config.Limits.MaxConnections = std::min<size_t>(options.MaxConnections, RaiseDescriptorLimit());
  config.Limits.MaxPendingLogins = options.MaxPendingLogins;
  config.ThrottleAfter = static_cast<int>(options.ThrottleAfter);
  config.ThrottleAddresses = options.ThrottleAddresses;
  config.Limits.MaxPendingPerAddress = options.MaxPendingPerAddress;
  config.TlsCertFile = options.TlsCertFile;
  config.TlsKeyFile = options.TlsKeyFile;
  config.DrainTimeout = std::chrono::seconds(options.DrainTimeout);
  return config;
}

int Serve(const TServerOptions& options, TServerServices& services, const TServerHooks& hooks) {
  if (!EnsureFirstUser(options, services)) return ExitSettings;
  TMethodRegistry registry;
  if (hooks.Register) hooks.Register(registry, services);
  const TServerConfig config = ServerConfigOf(options);
  TServer server(config, registry, services.Users, *services.Log);
  std::unique_ptr<THttpEndpoint> http;
  if (!options.HttpAddress.empty()) http = StartHttp(options, services, server);
  std::printf("listening on %s:%u%s\n", server.Address().c_str(), static_cast<unsigned>(server.Port()),
              options.TlsCertFile.empty() ? "" : " (TLS)");
  if (http) std::printf("health and metrics on http://%s:%u/\n", options.HttpAddress.c_str(), http->Port());
  std::fflush(stdout);
  if (!options.PortFile.empty()) WritePortFile(options.PortFile, server.Port());
  // Bound: a port below 1024 needed root, nothing else does. No client is served before.
  if (!options.RunAs.empty()) DropPrivileges(options.RunAs, ServerFiles(services));
  server.OnDrain([] { TSystemdNotifier::Stopping(); });
  if (const auto interval = TSystemdNotifier::WatchdogInterval())
    server.Heartbeat(*interval, [] { TSystemdNotifier::Alive(); });
  TSystemdNotifier::Ready();
  server.Run();
  TSystemdNotifier::Stopping();
  // A stop at once (a second SIGTERM, SIGINT, the drain's time-out) does not wait for the
  // calls still running: their sessions are gone, and the store keeps each one's outcome
  // whole (a transaction commits or not).
  if (!server.CallsEnded(std::chrono::seconds(2))) {
    services.Log->Warn("stopped with calls still running; they are cut off");
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(ExitOk);
  }
  return ExitOk;
}

// The backup folder is made at start; one the server's user may not make is a setting to mend.
void MakeBackupDir(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) throw ESettingsError("Cannot make the backup folder " + dir.string() + ": " + error.message());
}

// What the server's parts are handed, but the user directory, which the hooks open on them.
TServerServices ServicesOf(const TServerOptions& options, TServerLog& log) {
  TServerServices services;
  services.DatabasePath = options.DatabasePath;
  services.StoreUri = options.StoreUri;
  services.StoreWait = std::chrono::seconds(options.StoreWaitSeconds);
  services.Threads = options.Threads;
  // Without a database file (a PostgreSQL store) the default folder is the current one's.
  const std::filesystem::path home = options.DatabasePath.empty()
                                         ? std::filesystem::current_path()
                                         : std::filesystem::absolute(options.DatabasePath).parent_path();
  services.BackupDir = options.BackupDir.empty() ? home / "backups" : std::filesystem::path(options.BackupDir);
  services.Now = MakeServerClock(options.FixedClock.empty() ? Env("DSSERVER_FIXED_CLOCK") : options.FixedClock);
  services.Log = &log;
  services.BackupPause = std::chrono::milliseconds(options.BackupPauseMs);
  services.AuditDays = options.AuditDays;
  return services;
}

}  // namespace

int ServerMain(const std::vector<std::string>& args, const TServerHooks& hooks) {
  TServerOptions options;
  try {
    options = ParseServerOptions(args);
  } catch (const Exception& e) {
    // The message says what to mend; the whole usage would only bury it.
    std::fprintf(stderr, "dsserver: %s\nSee \"dsserver --help\" for the options.\n", e.what());
    return ExitSettings;
  }
  if (options.ShowHelp) {
    std::printf("%s", ServerUsage().c_str());
    return ExitOk;
  }
  if (options.ShowVersion) {
    std::printf("dsserver %s\n", DsVersion());
    return ExitOk;
  }
  // Store, journal, backups and every other file the server makes are its user's alone,
  // whatever umask it was started with.
  ::umask(077);
  // Large buffers (frames of megabytes) go back to the system when freed, instead of
  // staying in the heap after a peak.
  ::mallopt(M_MMAP_THRESHOLD, 512 * 1024);
  // Smaller frees do not hand the top of a thread's heap back on every call: each hand-back
  // is an madvise that stops every core the server runs on (a TLB flush), which under many
  // clients cost more than the calls themselves. The trim timer returns what stays unused.
  ::mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
  try {
    if (options.Command == "gencert") {
      MakeSelfSignedCertificate(TCertificateRequest{options.TlsCertFile, options.TlsKeyFile, options.CertNames,
                                                    options.CertDays});
      std::printf("wrote %s and its key %s; clients trust the certificate file\n", options.TlsCertFile.c_str(),
                  options.TlsKeyFile.c_str());
      return ExitOk;
    }
    // A PostgreSQL store has no folder of its own.
    if (!options.DatabasePath.empty())
      CheckStoreOwner(options.DatabasePath, options.Command == "serve" ? options.RunAs : std::string());
    TServerLog log(options.Verbose);
    TServerServices services = ServicesOf(options, log);
    services.Users = hooks.OpenUsers(services);
    if (options.Command != "serve" && hooks.Manage) return hooks.Manage(options, services);
    if (options.Command != "serve" && options.Command != "useradd")
      throw Exception("This dsserver is built without its store: only useradd is offered");
    if (options.Command == "useradd") {
      const std::string password =
          options.PasswordFile.empty() ? ReadPasswordStdin() : ReadPasswordFile(options.PasswordFile);
      AddUser(*services.Users, options.User, password);
      std::printf("user %s saved\n", options.User.c_str());
      return ExitOk;
    }
    MakeBackupDir(services.BackupDir);
    return Serve(options, services, hooks);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dsserver: %s\n", e.what());
    return ExitStatusOf(e);
  }
}

}  // namespace ds::server

/*
 * Builds a throwaway PostgreSQL cluster with initdb, runs the server as a child process and hands
 * out databases in it. The constructor prepares folder, password and port once, then calls Start,
 * which can be called again after Stop because the data folder and port are kept. Clients connect
 * through Uri, which points libpq at a password file in the same folder; Execute and
 * CreateDatabase go that way too.
 */
#include "PostgresProcess.h"
#include "TempFolder.h"

#include <libpq-fe.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

namespace ds::test {
namespace {

const std::filesystem::path kBin = "/usr/lib/postgresql/15/bin";
constexpr const char* kAdmin = "dstest";

// The 62 characters are letters and digits only, so the password needs no escaping in the password
// file, where colon and backslash are special.
std::string RandomPassword() {
  std::random_device random;
  const char* letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string text;
  for (int i = 0; i < 24; ++i) text += letters[random() % 62];
  return text;
}

void WriteFile(const std::filesystem::path& path, const std::string& text, mode_t mode) {
  {
    // The inner scope closes the stream, so the text is written out before the mode is set and
    // another program reads the file.
    std::ofstream out(path, std::ios::trunc);
    out << text;
  }
  ::chmod(path.c_str(), mode);
}

}  // namespace

// Built on the first call, even when several threads race for it; if the constructor throws, the
// next call tries again.
TPostgresProcess& TPostgresProcess::Shared() {
  static TPostgresProcess server;
  return server;
}

TPostgresProcess::TPostgresProcess() : FUser(TRunAs::ForServers()), FPassword(RandomPassword()) {
  FFolder = MakeTempFolder("ds-postgres");
  ::chmod(FFolder.c_str(), 0755);
  FUser.Own(FFolder);
  const std::filesystem::path data = FFolder / "data";
  std::filesystem::create_directory(data);
  ::chmod(data.c_str(), 0700);
  // initdb and postgres refuse to run as root, and the server wants its data folder owned by its
  // own user and closed to others.
  FUser.Own(data);
  const std::filesystem::path pwfile = FFolder / "initdb-password";
  WriteFile(pwfile, FPassword + "\n", 0600);
  FUser.Own(pwfile);
  auto [status, output] = RunToEnd({(kBin / "initdb").string(), "-D", data.string(), "-U", kAdmin,
                                    "--pwfile=" + pwfile.string(), "--auth=scram-sha-256", "-E", "UTF8",
                                    "--locale=C", "--no-sync", "--no-instructions"},
                                   FUser);
  // Removed before the status check, so the plain password file goes on success and on failure
  // alike.
  std::filesystem::remove(pwfile);
  if (status != 0) {
    // The destructor does not run when a constructor throws, so the folder is removed here.
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
    throw std::runtime_error("initdb failed:\n" + output);
  }
  // Clients read the password from a file of their own user, never from an argument.
  WriteFile(FFolder / "pgpass", "*:*:*:" + std::string(kAdmin) + ":" + FPassword + "\n", 0600);
  FPort = FreeLoopbackPort();
  Start();
}

TPostgresProcess::~TPostgresProcess() {
  Stop();
  std::error_code ignored;
  std::filesystem::remove_all(FFolder, ignored);
}

void TPostgresProcess::Start() {
  const std::filesystem::path log = FFolder / "server.log";
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::ofstream(log, std::ios::trunc).close();
    FUser.Own(log);
    FServer = std::make_unique<TChildProcess>(
        std::vector<std::string>{(kBin / "postgres").string(), "-D", (FFolder / "data").string(), "-p",
                                 std::to_string(FPort), "-c", "listen_addresses=127.0.0.1", "-c",
                                 "unix_socket_directories=", "-c", "fsync=off", "-c", "synchronous_commit=off",
                                 "-c", "full_page_writes=off", "-c", "max_connections=300", "-c",
                                 "shared_buffers=32MB"},
        log, FUser);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Built anew in each attempt, as FPort may have changed.
    const std::string conninfo = Uri("postgres");
    while (std::chrono::steady_clock::now() < deadline && FServer->Running()) {
      // PQping needs no valid login; it reports OK once the server accepts connections, not while
      // it is still starting up.
      if (PQping(conninfo.c_str()) == PQPING_OK) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Read now, because the next attempt empties the log.
    const std::string output = ReadWholeFile(log);
    FServer.reset();
    // Only a port clash is worth another try; other failures, such as a bad setting, would just
    // repeat.
    if (output.find("could not bind") == std::string::npos && output.find("in use") == std::string::npos)
      throw std::runtime_error("PostgreSQL did not start:\n" + output);
    FPort = FreeLoopbackPort();  // another program took the port: take another
  }
  throw std::runtime_error("PostgreSQL found no free port");
}

void TPostgresProcess::Stop() {
  // SIGINT is PostgreSQL's fast shutdown. With no server held this does nothing, so the destructor
  // may follow an explicit Stop.
  if (FServer) FServer->Stop(SIGINT);
  FServer.reset();
}

// libpq ignores a password file that group or others can read, hence its mode 0600.
std::string TPostgresProcess::Uri(const std::string& database) const {
  return "postgresql://" + std::string(kAdmin) + "@127.0.0.1:" + std::to_string(FPort) + "/" + database +
         "?passfile=" + (FFolder / "pgpass").string();
}

// The message is copied into error before PQclear and PQfinish free it, and the throw waits until
// both have run. PQfinish is due even after a failed connect.
void TPostgresProcess::Execute(const std::string& database, const std::string& sql) const {
  PGconn* conn = PQconnectdb(Uri(database).c_str());
  std::string error;
  if (PQstatus(conn) != CONNECTION_OK) error = PQerrorMessage(conn);
  else {
    PGresult* result = PQexec(conn, sql.c_str());
    if (PQresultStatus(result) != PGRES_COMMAND_OK && PQresultStatus(result) != PGRES_TUPLES_OK)
      error = PQresultErrorMessage(result);
    PQclear(result);
  }
  PQfinish(conn);
  if (!error.empty()) throw std::runtime_error("PostgreSQL: " + error);
}

std::string TPostgresProcess::CreateDatabase() {
  // Process 4321 gets ds4321_1, then ds4321_2; a failed CREATE DATABASE still uses up its number.
  const std::string name = "ds" + std::to_string(getpid()) + "_" + std::to_string(++FDatabases);
  Execute("postgres", "CREATE DATABASE " + name);
  return Uri(name);
}

}  // namespace ds::test

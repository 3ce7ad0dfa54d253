#pragma once
// A PostgreSQL server of a test's own: a new cluster in a temporary folder, run as a user
// without root rights, on 127.0.0.1 only, with a password login; stopped and removed at the end.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "ChildProcess.h"

namespace ds::test {

class TPostgresProcess {
 public:
  /// Makes the cluster (initdb) and starts it; raises std::runtime_error with its log.
  TPostgresProcess();
  ~TPostgresProcess();
  TPostgresProcess(const TPostgresProcess&) = delete;
  TPostgresProcess& operator=(const TPostgresProcess&) = delete;

  /// The one server of this test program, started on first use, stopped at its end.
  static TPostgresProcess& Shared();

  uint16_t Port() const { return FPort; }
  /// A new, empty database; returns its URI (password through a password file).
  std::string CreateDatabase();
  /// The URI of a database of this server.
  std::string Uri(const std::string& database) const;
  /// Stops the server (a fast shutdown: sessions are cut).
  void Stop();
  /// Starts it again on the same port and data.
  void Start();
  /// Runs SQL text as the administrator in the database; raises on failure.
  void Execute(const std::string& database, const std::string& sql) const;

 private:
  std::filesystem::path FFolder;  // data/, pgpass, log
  TRunAs FUser;
  uint16_t FPort = 0;
  std::string FPassword;
  std::unique_ptr<TChildProcess> FServer;
  int FDatabases = 0;
};

}  // namespace ds::test

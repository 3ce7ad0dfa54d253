#pragma once
// The users' standings of a SQLite store, on a read-only connection of their own. The change
// signal is the kernel's word that the database or its write-ahead log was written, by this
// process or another (dsserver usermod, say); the count itself costs a local read. Each
// server says in a file of its own beside the database which count it holds, so that whoever
// made a change can wait until every server holds it.
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "server/core/IUserStandingSource.h"
#include "server/store/SqliteConnection.h"

namespace ds::server {

/// IUserStandingSource over the SQLite database file.
class TSqliteUserStandings final : public IUserStandingSource {
 public:
  explicit TSqliteUserStandings(const std::filesystem::path& database);
  ~TSqliteUserStandings() override;
  TSqliteUserStandings(const TSqliteUserStandings&) = delete;
  TSqliteUserStandings& operator=(const TSqliteUserStandings&) = delete;

  TStandingSnapshot ReadStandings() override;
  std::optional<int64_t> LocalVersion() override;
  void WaitForChange(std::chrono::milliseconds timeout) override;
  void Wake() override;
  /// Writes version to this server's file.
  void Acknowledge(int64_t version) override;

 private:
  bool Concerns(const std::string& name) const;
  bool DrainEvents();
  void WakeTaken();

  static constexpr std::chrono::milliseconds kLeastInterval{10};

  std::mutex FMutex;
  TSqliteConnection FDb;
  std::string FFile;  // the database's name in its folder
  int FNotify = -1;   // inotify on the database's folder
  int FWake = -1;     // eventfd
  std::filesystem::path FAckFile;
  std::chrono::steady_clock::time_point FLastWake{};  // the watcher's thread only
};

/// After a change of a user's standing in the database: waits until every running server of
/// it holds the database's count (or bound passes); returns how many did not confirm in time.
int WaitForServersToHoldStandings(const std::filesystem::path& database, std::chrono::milliseconds bound);

}  // namespace ds::server

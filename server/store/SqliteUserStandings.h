#pragma once
// The users' standings of a SQLite store, on a read-only connection of their own. The change
// signal is the kernel's word that the database or its write-ahead log was written, by this
// process or another (dsserver usermod, say); the count itself costs a local read.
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

 private:
  bool Concerns(const std::string& name) const;
  bool DrainEvents();

  std::mutex FMutex;
  TSqliteConnection FDb;
  std::string FFile;  // the database's name in its folder
  int FNotify = -1;   // inotify on the database's folder
  int FWake = -1;     // eventfd
};

}  // namespace ds::server

#pragma once
// The users' standings of a PostgreSQL store, on a connection of their own that listens for
// the notification every change of a user's standing sends when it commits.
#include <memory>
#include <mutex>
#include <string>

#include "server/core/IUserStandingSource.h"
#include "server/store/PgConnection.h"

namespace ds::server {

/// IUserStandingSource over the PostgreSQL store.
class TPgUserStandings final : public IUserStandingSource {
 public:
  explicit TPgUserStandings(std::string conninfo);
  ~TPgUserStandings() override;
  TPgUserStandings(const TPgUserStandings&) = delete;
  TPgUserStandings& operator=(const TPgUserStandings&) = delete;

  TStandingSnapshot ReadStandings() override;
  /// Nothing: the count is a round trip away; the notifications stand in.
  std::optional<int64_t> LocalVersion() override { return std::nullopt; }
  void WaitForChange(std::chrono::milliseconds timeout) override;
  void Wake() override;

 private:
  TPgConnection& Listening();

  const std::string FConnInfo;
  std::mutex FMutex;
  std::unique_ptr<TPgConnection> FDb;  // listening; made again after a lost link
  int FWake = -1;                      // eventfd
};

}  // namespace ds::server

#pragma once
// The users' standings of a PostgreSQL store, on a connection of their own that listens for
// the notification every change of a user's standing sends when it commits. The connection's
// application name says which count the server holds, so that whoever made a change can wait
// until every server holds it: only then does the change hold at every session's next call.
#include <chrono>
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
  /// Names the connection "dsserver standings VERSION".
  void Acknowledge(int64_t version) override;

 private:
  TPgConnection& Listening();

  const std::string FConnInfo;
  std::mutex FMutex;
  std::unique_ptr<TPgConnection> FDb;  // listening; made again after a lost link
  int FWake = -1;                      // eventfd
  int64_t FAcknowledged = -1;          // the count the connection is named after
};

/// After a change of a user's standing on the store: waits until every server listening on
/// it holds the store's count (or bound passes); returns how many did not confirm in time.
int WaitForServersToHoldStandings(const std::string& conninfo, std::chrono::milliseconds bound);

}  // namespace ds::server

/*
 * Reads the roles and locks of users together with the change count they belong to, and sleeps
 * until PostgreSQL notifies of a further change. One lazily opened connection, guarded by FMutex,
 * serves reading, waiting and acknowledging; an error on it drops it, and the next read or wait
 * opens another and listens again. Acknowledge publishes the count held in the connection's
 * application name, which WaitForServersToHoldStandings polls from a connection of its own. An
 * eventfd lets Wake end a wait without touching the database or the mutex.
 */
#include "server/store/PgUserStandings.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace ds::server {

TPgUserStandings::TPgUserStandings(std::string conninfo) : FConnInfo(std::move(conninfo)) {
  // Non-blocking, so the read in WaitForChange cannot hang when the counter is already zero.
  FWake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (FWake < 0) throw EDatabaseError(std::string("Cannot make an event for changes of users: ") + std::strerror(errno));
}

TPgUserStandings::~TPgUserStandings() { ::close(FWake); }

// Listens before anything is read on it: a change that commits after the read is heard.
TPgConnection& TPgUserStandings::Listening() {
  if (FDb && FDb->Broken()) FDb.reset();
  if (!FDb) {
    // A short bound: this connection waits for nobody's call, but a server that stops
    // waits for it.
    auto db = std::make_unique<TPgConnection>(FConnInfo, "3");
    db->Exec("LISTEN ds_user_changes");
    // Counted from now by those who wait: it holds nothing yet.
    db->Exec("SET application_name = 'dsserver standings -1'");
    // Stored only after both statements succeeded: a connection that does not listen is never
    // kept.
    FDb = std::move(db);
    // The new connection bears no count yet, so the next Acknowledge must name it even if the
    // version is the one sent before.
    FAcknowledged = -1;
  }
  return *FDb;
}

TStandingSnapshot TPgUserStandings::ReadStandings() {
  std::lock_guard lock(FMutex);
  try {
    // One statement, so count and users come from the same snapshot. The LEFT JOIN still yields a
    // row with the count when there are no users; its user columns are then null and are skipped
    // below.
    TPgResult result =
        Listening().Exec("SELECT c.VERSION, u.USER_NAME, u.ROLE, u.LOCKED FROM USER_CHANGES c LEFT JOIN USERS u ON TRUE");
    TStandingSnapshot snapshot;
    for (int r = 0, n = PQntuples(result.get()); r < n; ++r) {
      snapshot.Version = std::stoll(PQgetvalue(result.get(), r, 0));
      if (PQgetisnull(result.get(), r, 1)) continue;
      // Errs towards fewer rights: an unknown role name becomes Reader, and any LOCKED value but
      // "0" counts as locked.
      snapshot.Users.emplace(PQgetvalue(result.get(), r, 1),
                             TUserStanding{UserRoleFromName(PQgetvalue(result.get(), r, 2)).value_or(TUserRole::Reader),
                                           std::string_view(PQgetvalue(result.get(), r, 3)) != "0"});
    }
    return snapshot;
  } catch (...) {
    FDb.reset();
    throw;
  }
}

void TPgUserStandings::WaitForChange(std::chrono::milliseconds timeout) {
  int socket = -1;
  {
    std::lock_guard lock(FMutex);
    // Only the descriptor is taken under the lock; the poll runs without it, so ReadStandings and
    // Acknowledge are not held up for the whole timeout.
    socket = PQsocket(Listening().Handle());
  }
  pollfd fds[2] = {{socket, POLLIN, 0}, {FWake, POLLIN, 0}};
  const int ready = ::poll(fds, 2, static_cast<int>(timeout.count()));
  // A signal is no error: revents stay zero and the call returns early, as after a timeout.
  if (ready < 0 && errno != EINTR) throw EDatabaseError(std::string("Cannot wait for changes of users: ") + std::strerror(errno));
  if (fds[1].revents & POLLIN) {
    // Reading resets the counter, so several calls of Wake end one wait, not several.
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(FWake, &count, sizeof count);
  }
  if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) return;
  std::lock_guard lock(FMutex);
  // Another call may have dropped the connection during the unlocked wait.
  if (!FDb) return;
  if (PQconsumeInput(FDb->Handle()) == 0 || PQstatus(FDb->Handle()) != CONNECTION_OK) {
    // Copied before the reset, which frees the connection that owns the message.
    const std::string reason = PQerrorMessage(FDb->Handle());
    FDb.reset();
    throw EDatabaseError("The store's notifications of changes to users stopped: " + reason);
  }
  while (PGnotify* note = PQnotifies(FDb->Handle())) PQfreemem(note);
}

void TPgUserStandings::Acknowledge(int64_t version) {
  std::lock_guard lock(FMutex);
  // Without a connection there is no name to set; an unchanged version saves the round trip.
  if (!FDb || version == FAcknowledged) return;
  try {
    FDb->Exec(("SET application_name = 'dsserver standings " + std::to_string(version) + "'").c_str());
    FAcknowledged = version;
  } catch (...) {
    FDb.reset();
    throw;
  }
}

int WaitForServersToHoldStandings(const std::string& conninfo, std::chrono::milliseconds bound) {
  TPgConnection db(conninfo);
  const TPgResult now = db.Exec("SELECT VERSION FROM USER_CHANGES");
  // An empty table counts as version 0, which a server still at -1 is behind.
  const int64_t version = PQntuples(now.get()) ? std::stoll(PQgetvalue(now.get(), 0, 0)) : 0;
  // The prefix with its trailing space is 19 characters, so the number starts at 20: "dsserver
  // standings 7" gives 7. A server whose connection ends leaves pg_stat_activity and is no longer
  // waited for.
  const std::string behind =
      "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND "
      "application_name ~ '^dsserver standings -?[0-9]+$' AND substr(application_name, 20)::bigint < $1";
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    const TPgResult count = db.Run(behind, TPgParams().AddInt(version));
    const int waiting = static_cast<int>(TPgRow(count.get(), 0).Int(0));
    // Tested after the count, so even a bound of zero asks once.
    if (waiting == 0 || std::chrono::steady_clock::now() >= deadline) return waiting;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Takes no lock. A wake that comes before the poll stays in the counter and ends the next wait at
// once.
void TPgUserStandings::Wake() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(FWake, &one, sizeof one);
}

}  // namespace ds::server

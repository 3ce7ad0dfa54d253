#include "server/store/SqliteUserStandings.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ds::server {
namespace {

const char* const kReadAll =
    "SELECT c.VERSION, u.USER_NAME, u.ROLE, u.LOCKED FROM USER_CHANGES c LEFT JOIN USERS u ON 1";

std::filesystem::path FolderOf(const std::filesystem::path& database) {
  return database.has_parent_path() ? database.parent_path() : std::filesystem::path(".");
}

}  // namespace

TSqliteUserStandings::TSqliteUserStandings(const std::filesystem::path& database)
    : FDb(database, TSqliteConnection::TMode::ReadOnly), FFile(database.filename().string()) {
  FWake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  FNotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (FWake < 0 || FNotify < 0 ||
      ::inotify_add_watch(FNotify, FolderOf(database).c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE) < 0) {
    const std::string reason = std::strerror(errno);
    if (FWake >= 0) ::close(FWake);
    if (FNotify >= 0) ::close(FNotify);
    throw EDatabaseError("Cannot watch " + database.string() + " for changes of users: " + reason);
  }
}

TSqliteUserStandings::~TSqliteUserStandings() {
  ::close(FNotify);
  ::close(FWake);
}

TStandingSnapshot TSqliteUserStandings::ReadStandings() {
  std::lock_guard lock(FMutex);
  TStandingSnapshot snapshot;
  auto stmt = FDb.Prepare(kReadAll);
  while (stmt.Step()) {
    snapshot.Version = stmt.ColumnInt(0);
    if (stmt.ColumnIsNull(1)) continue;
    snapshot.Users.emplace(stmt.ColumnText(1),
                           TUserStanding{UserRoleFromName(stmt.ColumnText(2)).value_or(TUserRole::Reader),
                                         stmt.ColumnInt(3) != 0});
  }
  return snapshot;
}

std::optional<int64_t> TSqliteUserStandings::LocalVersion() {
  std::lock_guard lock(FMutex);
  auto stmt = FDb.Prepare("SELECT VERSION FROM USER_CHANGES");
  if (!stmt.Step()) throw EDatabaseError("The count of changes to users is missing from the store");
  return stmt.ColumnInt(0);
}

bool TSqliteUserStandings::Concerns(const std::string& name) const { return name == FFile || name == FFile + "-wal"; }

// Reads every event queued; true when one is about the database or its log.
bool TSqliteUserStandings::DrainEvents() {
  alignas(inotify_event) char buffer[4096];
  bool concerns = false;
  for (;;) {
    const ssize_t n = ::read(FNotify, buffer, sizeof buffer);
    if (n <= 0) return concerns;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->mask & IN_Q_OVERFLOW) concerns = true;
      if (event->len > 0 && Concerns(event->name)) concerns = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

void TSqliteUserStandings::WaitForChange(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd fds[2] = {{FNotify, POLLIN, 0}, {FWake, POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(left.count()) + 1);
    if (ready < 0 && errno != EINTR) throw EDatabaseError(std::string("Cannot wait for changes of users: ") + std::strerror(errno));
    if (fds[1].revents & POLLIN) {
      uint64_t count = 0;
      [[maybe_unused]] const ssize_t n = ::read(FWake, &count, sizeof count);
      return;
    }
    // Writes to other files of the folder are no reason to read the count.
    if ((fds[0].revents & POLLIN) && DrainEvents()) return;
  }
}

void TSqliteUserStandings::Wake() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(FWake, &one, sizeof one);
}

}  // namespace ds::server

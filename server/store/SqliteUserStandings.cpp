/*
 * Lets a server follow changes to users and lets another process wait until the servers have
 * caught up. WaitForChange sleeps on file events and on an eventfd that Wake writes to; its caller
 * can then compare LocalVersion, load ReadStandings and report the count through Acknowledge.
 * WaitForServersToHoldStandings reads those reports from the folder beside the database and
 * compares them with the stored count. FMutex guards only the reads on the connection, so a
 * sleeping watcher blocks no reader.
 */
#include "server/store/SqliteUserStandings.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

namespace ds::server {
namespace {

// One statement yields the count and the users from the same state of the database. The left join
// keeps a row with the count even when there are no users.
const char* const kReadAll =
    "SELECT c.VERSION, u.USER_NAME, u.ROLE, u.LOCKED FROM USER_CHANGES c LEFT JOIN USERS u ON 1";

// A bare file name has an empty parent path, which could not be watched, so the current folder
// stands in.
std::filesystem::path FolderOf(const std::filesystem::path& database) {
  return database.has_parent_path() ? database.parent_path() : std::filesystem::path(".");
}

// Where the servers of a database say which count they hold: one file per process id.
std::filesystem::path AckFolder(const std::filesystem::path& database) {
  std::filesystem::path folder = database;
  folder += "-standings";
  return folder;
}

void WriteAck(const std::filesystem::path& file, int64_t version) {
  // The added suffix also keeps the unfinished file out of the waiter's scan, which accepts names
  // made of digits only.
  std::filesystem::path part = file;
  part += ".part";
  {
    std::ofstream out(part, std::ios::trunc);
    out << version << '\n';
    if (!out.flush()) throw EDatabaseError("Cannot write " + part.string());
  }
  std::error_code error;
  std::filesystem::rename(part, file, error);  // whole or not at all for a reader
  if (error) throw EDatabaseError("Cannot write " + file.string() + ": " + error.message());
}

int64_t ReadVersion(TSqliteConnection& db) {
  auto stmt = db.Prepare("SELECT VERSION FROM USER_CHANGES");
  if (!stmt.Step()) throw EDatabaseError("The count of changes to users is missing from the store");
  return stmt.ColumnInt(0);
}

}  // namespace

TSqliteUserStandings::TSqliteUserStandings(const std::filesystem::path& database)
    : FDb(database, TSqliteConnection::TMode::ReadOnly), FFile(database.filename().string()) {
  // Both descriptors are non-blocking, so DrainEvents can read until the queue is empty and
  // WakeTaken cannot hang.
  FWake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  FNotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (FWake < 0 || FNotify < 0 ||
      ::inotify_add_watch(FNotify, FolderOf(database).c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE) < 0) {
    // The text is taken before the closes, which may overwrite errno.
    const std::string reason = std::strerror(errno);
    if (FWake >= 0) ::close(FWake);
    if (FNotify >= 0) ::close(FNotify);
    throw EDatabaseError("Cannot watch " + database.string() + " for changes of users: " + reason);
  }
  // Seen from now on by whoever changes a standing: the first read comes after this.
  std::error_code error;
  // An existing folder is not an error, and if none could be made, WriteAck below fails and
  // reports it.
  std::filesystem::create_directory(AckFolder(database), error);
  FAckFile = AckFolder(database) / std::to_string(::getpid());
  try {
    // With -1 this server counts as behind any count from zero up until its first Acknowledge. The
    // destructor does not run when a constructor throws, so the handler closes the descriptors
    // itself.
    WriteAck(FAckFile, -1);
  } catch (...) {
    ::close(FWake);
    ::close(FNotify);
    throw;
  }
}

TSqliteUserStandings::~TSqliteUserStandings() {
  std::error_code error;
  std::filesystem::remove(FAckFile, error);
  ::close(FNotify);
  ::close(FWake);
}

// Call this only once the standings of that count are in use, since a waiter takes the number as
// proof.
void TSqliteUserStandings::Acknowledge(int64_t version) { WriteAck(FAckFile, version); }

int WaitForServersToHoldStandings(const std::filesystem::path& database, std::chrono::milliseconds bound) {
  TSqliteConnection db(database, TSqliteConnection::TMode::ReadOnly);
  // Read once, so changes made during the wait do not move the goal.
  const int64_t version = ReadVersion(db);
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    int behind = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(AckFolder(database), error)) {
      const std::string name = entry.path().filename().string();
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      // A server that ended without removing its file holds nothing.
      if (::kill(static_cast<pid_t>(std::stol(name)), 0) != 0 && errno == ESRCH) {
        std::filesystem::remove(entry.path(), error);
        continue;
      }
      std::ifstream in(entry.path());
      int64_t held = -1;
      // A file that is gone or unreadable counts as behind, as does a lower number: with version
      // 7, a held 6 is behind and 8 is not.
      if (!(in >> held) || held < version) ++behind;
    }
    // Tested after a full pass, so even a bound of zero checks every file once.
    if (behind == 0 || std::chrono::steady_clock::now() >= deadline) return behind;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TStandingSnapshot TSqliteUserStandings::ReadStandings() {
  std::lock_guard lock(FMutex);
  TStandingSnapshot snapshot;
  auto stmt = FDb.Prepare(kReadAll);
  while (stmt.Step()) {
    snapshot.Version = stmt.ColumnInt(0);
    // The row without a user: the count is already stored and the list stays empty.
    if (stmt.ColumnIsNull(1)) continue;
    // A role name that is not recognised gives Reader instead of failing the whole read.
    snapshot.Users.emplace(stmt.ColumnText(1),
                           TUserStanding{UserRoleFromName(stmt.ColumnText(2)).value_or(TUserRole::Reader),
                                         stmt.ColumnInt(3) != 0});
  }
  return snapshot;
}

std::optional<int64_t> TSqliteUserStandings::LocalVersion() {
  std::lock_guard lock(FMutex);
  return ReadVersion(FDb);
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
      // The kernel dropped events, and one may have been about the database, so a change is
      // assumed.
      if (event->mask & IN_Q_OVERFLOW) concerns = true;
      if (event->len > 0 && Concerns(event->name)) concerns = true;
      // Events vary in length: len covers the name with its padding, so a 16-byte header with a
      // len of 16 puts the next event 32 bytes on.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

// Returns on a change, a Wake or the time-out without saying which, so the caller has to compare
// counts itself.
void TSqliteUserStandings::WaitForChange(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // An apply writes many pages, each one an event: the count is read at most once per
  // interval meanwhile (what a user command waits for is this server's word, not its speed).
  const auto calm = FLastWake + kLeastInterval;
  // If the last change was seen 3 ms ago, about 7 ms are spent here listening for Wake alone. File
  // events stay queued in the meantime and are found by the loop below.
  if (std::chrono::steady_clock::now() < calm) {
    pollfd wake{FWake, POLLIN, 0};
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(calm - std::chrono::steady_clock::now());
    if (::poll(&wake, 1, static_cast<int>(rest.count()) + 1) > 0) return WakeTaken();
  }
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd fds[2] = {{FNotify, POLLIN, 0}, {FWake, POLLIN, 0}};
    // The cast drops fractions of a millisecond; adding one keeps poll from returning just short
    // of the deadline.
    const int ready = ::poll(fds, 2, static_cast<int>(left.count()) + 1);
    if (ready < 0 && errno != EINTR) throw EDatabaseError(std::string("Cannot wait for changes of users: ") + std::strerror(errno));
    // After an interrupted poll both revents are still zero, so the loop goes round with the time
    // that is left.
    if (fds[1].revents & POLLIN) return WakeTaken();
    // Writes to other files of the folder are no reason to read the count.
    if ((fds[0].revents & POLLIN) && DrainEvents()) {
      FLastWake = std::chrono::steady_clock::now();
      return;
    }
  }
}

void TSqliteUserStandings::WakeTaken() {
  // Reading resets the eventfd to zero, so several Wake calls made before this end a single wait.
  uint64_t count = 0;
  [[maybe_unused]] const ssize_t n = ::read(FWake, &count, sizeof count);
}

// Needs no lock, and a call made while nobody waits is kept in the counter and ends the next wait.
void TSqliteUserStandings::Wake() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(FWake, &one, sizeof one);
}

}  // namespace ds::server

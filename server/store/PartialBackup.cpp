/*
 * Names backups still being written and sweeps up those left behind. The name carries the writer's
 * process id, and the sweep uses it to tell a backup in progress from an abandoned one, so the
 * name's layout and WriterOf must change together.
 */
#include "server/store/PartialBackup.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>

namespace ds::server {
namespace {

constexpr const char* kPrefix = ".~";
constexpr const char* kSuffix = ".part";

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The writer's process id from ".~NAME.PID-N.part", or 0.
long WriterOf(const std::string& name) {
  // Searching from the right lets NAME hold dots and dashes: ".~my-db.v1.4711-2" gives 4711.
  const size_t dash = name.rfind('-');
  const size_t dot = dash == std::string::npos ? std::string::npos : name.rfind('.', dash);
  if (dot == std::string::npos) return 0;
  try {
    return std::stol(name.substr(dot + 1, dash - dot - 1));
  } catch (const std::exception&) {
    return 0;
  }
}

// Signal 0 delivers nothing and only tests for the process; EPERM means it exists under another
// user. Ids below 1 are kept out because kill would address process groups.
bool Runs(long pid) { return pid > 1 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

}  // namespace

std::filesystem::path PartialBackupPath(const std::filesystem::path& target) {
  // Atomic, so calls from several threads get different names.
  static std::atomic<unsigned> counter{0};
  return target.parent_path() / (kPrefix + target.filename().string() + "." + std::to_string(getpid()) + "-" +
                                 std::to_string(++counter) + kSuffix);
}

std::vector<std::filesystem::path> RemoveStalePartialBackups(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::vector<fs::path> removed;
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kPrefix, 0) != 0) continue;
    // The backup file itself, or SQLite's journal of it.
    std::string base = name;
    for (const char* extra : {"-journal", "-wal", "-shm"})
      if (EndsWith(base, extra)) base.resize(base.size() - std::char_traits<char>::length(extra));
    if (!EndsWith(base, kSuffix) || !entry.is_regular_file(ec)) continue;
    const long writer = WriterOf(base.substr(0, base.size() - std::char_traits<char>::length(kSuffix)));
    const auto written = entry.last_write_time(ec);
    const bool old = !ec && now - written > std::chrono::hours(1);
    // This process's own files stay. Another running process keeps its file until an hour has
    // passed since the last write, as its id may have been reused; a dead writer's file goes at
    // once.
    if (writer == getpid() || (Runs(writer) && !old)) continue;
    if (fs::remove(entry.path(), ec)) removed.push_back(entry.path());
  }
  return removed;
}

}  // namespace ds::server

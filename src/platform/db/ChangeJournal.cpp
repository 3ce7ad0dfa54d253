#include "platform/db/ChangeJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/sys/Exceptions.h"

namespace ds {

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
  throw EInOutError("Cannot " + what + " " + path + ": " + std::strerror(error));
}

void WriteAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("write", path, errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The rename itself is only durable once the folder is synced.
void SyncFolder(const std::string& path) {
  const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

TChangeJournal::~TChangeJournal() { Close(); }

void TChangeJournal::Close() {
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
}

void TChangeJournal::Rewrite(std::string_view bytes) {
  const std::string fresh = FPath + ".new";
  const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) Fail("create", fresh, errno);
  try {
    WriteAll(fd, bytes, fresh);
    if (::fdatasync(fd) != 0) Fail("sync", fresh, errno);
    if (::rename(fresh.c_str(), FPath.c_str()) != 0) Fail("rename", fresh, errno);
  } catch (...) {
    ::close(fd);
    ::unlink(fresh.c_str());
    throw;
  }
  SyncFolder(FPath);
  Close();
  FFd = fd;  // the same file, now under its own name
  FSize = bytes.size();
}

void TChangeJournal::Append(std::string_view bytes) {
  if (FFd < 0) throw EInOutError("Cannot write " + FPath + ": it is not open");
  // A write to a regular file is not split by a signal; a short one (disk full) leaves a
  // record cut short, which readers take for the old state.
  try {
    WriteAll(FFd, bytes, FPath);
  } catch (...) {
    Close();
    throw;
  }
  FSize += bytes.size();
}

void TChangeJournal::Remove() {
  Close();
  FSize = 0;
  if (::unlink(FPath.c_str()) != 0 && errno != ENOENT) Fail("remove", FPath, errno);
  SyncFolder(FPath);
}

std::string TChangeJournal::ReadFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("open", path, errno);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      Fail("read", path, error);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

std::string TChangeJournal::SetAside(const std::string& path) {
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  std::string aside = path + ".unreadable-" + stamp;
  for (int n = 2; ::access(aside.c_str(), F_OK) == 0; ++n) {
    aside = path + ".unreadable-" + stamp + "-" + std::to_string(n);
  }
  if (::rename(path.c_str(), aside.c_str()) != 0) Fail("rename", path, errno);
  SyncFolder(aside);
  return aside;
}

void TChangeJournal::MakeFolder(const std::string& folder) {
  for (size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    const std::string part = folder.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) Fail("make the folder", part, errno);
  }
  // Others must not read the changes: an existing folder is narrowed too.
  if (::chmod(folder.c_str(), 0700) != 0) Fail("set the mode of", folder, errno);
}

}  // namespace ds

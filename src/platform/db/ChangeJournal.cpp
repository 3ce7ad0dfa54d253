#include "platform/db/ChangeJournal.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// Address space taken for a mapping: the file grows inside it without being mapped again.
constexpr size_t kReserve = size_t{1} << 30;

TChangeJournal::~TChangeJournal() { Close(); }

void TChangeJournal::RaiseError(const std::string& what, const std::string& why) const {
  throw EInOutError("Cannot " + what + " " + FPath + ": " + why);
}

void TChangeJournal::Map(size_t length) {
  void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, FFd, 0);
  if (p == MAP_FAILED) RaiseError("map", std::strerror(errno));
  FData = static_cast<char*>(p);
  FMapped = length;
}

void TChangeJournal::Unmap() {
  if (FData) ::munmap(FData, FMapped);
  FData = nullptr;
  FMapped = 0;
}

void TChangeJournal::Close() {
  if (FFd >= 0) {
    Unmap();
    // The zero tail is no part of the journal; a client that is killed leaves it (readers
    // know it), one that closes leaves the records only.
    (void)::ftruncate(FFd, static_cast<off_t>(FSize));
    ::close(FFd);
  }
  FFd = -1;
  FSize = FCapacity = 0;
}

void TChangeJournal::Rewrite(std::string_view bytes) {
  const std::string fresh = FPath + ".new";
  const bool replacing = ::access(FPath.c_str(), F_OK) == 0;
  const int fd = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) Fail("create", fresh, errno);
  try {
    WriteAll(fd, bytes, fresh);
    if (replacing && ::fdatasync(fd) != 0) Fail("sync", fresh, errno);
    if (::rename(fresh.c_str(), FPath.c_str()) != 0) Fail("rename", fresh, errno);
  } catch (...) {
    ::close(fd);
    ::unlink(fresh.c_str());
    throw;
  }
  if (replacing) SyncFolder(FPath);
  Close();
  FFd = fd;  // the same file, now under its own name
  FSize = FCapacity = bytes.size();
  try {
    Map(std::max(kReserve, bytes.size()));
  } catch (...) {
    ::close(FFd);
    FFd = -1;
    FSize = FCapacity = 0;
    throw;
  }
}

void TChangeJournal::Grow(size_t size) {
  // By a quarter: a step is written out whole (below), so what it grows beyond the records is
  // paid for without being used.
  const size_t step = std::clamp(FCapacity / 4, FFirstStep, FMaxStep);
  const size_t capacity = std::max(size, FCapacity + step);
  // The tail is written as zeros rather than only allocated: its pages are then in the page
  // cache, dirty and with their blocks reserved, so a store into them costs a quarter of one
  // into a hole, and a full disk is an error of this write, never a fault of a store into
  // the mapping. (Never written, the zeros take no memory.)
  static char kZeros[1 << 20] = {};
  for (size_t at = FCapacity; at < capacity;) {
    const ssize_t n = ::pwrite(FFd, kZeros, std::min(sizeof kZeros, capacity - at), static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : ENOSPC;
      (void)::ftruncate(FFd, static_cast<off_t>(FCapacity));
      RaiseError("write", std::strerror(error));
    }
    at += static_cast<size_t>(n);
  }
  if (capacity > FMapped) {
    const size_t mapped = FMapped;
    Unmap();
    Map(std::max(2 * mapped, capacity));
  }
  FCapacity = capacity;
}

void TChangeJournal::Remove() {
  if (FFd >= 0) {
    Unmap();
    ::close(FFd);
  }
  FFd = -1;
  FSize = FCapacity = 0;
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

#include "server/store/BackupFiles.h"

#include <unistd.h>

#include <atomic>
#include <string>
#include <system_error>

namespace ds::server {

std::filesystem::path TemporaryBeside(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  return target.parent_path() / (".~" + target.filename().string() + "." + std::to_string(getpid()) + "-" +
                                 std::to_string(++counter) + ".part");
}

void RemoveQuietly(const std::filesystem::path& file) {
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  std::filesystem::remove(file.string() + "-journal", ignored);
  std::filesystem::remove(file.string() + "-wal", ignored);
  std::filesystem::remove(file.string() + "-shm", ignored);
}

}  // namespace ds::server

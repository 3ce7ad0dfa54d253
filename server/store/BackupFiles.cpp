/*
 * Deletes a file and the SQLite side files named after it, ignoring each removal's error so that
 * one failure does not stop the rest.
 */
#include "server/store/BackupFiles.h"

#include <string>
#include <system_error>

namespace ds::server {

void RemoveQuietly(const std::filesystem::path& file) {
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  std::filesystem::remove(file.string() + "-journal", ignored);
  std::filesystem::remove(file.string() + "-wal", ignored);
  std::filesystem::remove(file.string() + "-shm", ignored);
}

}  // namespace ds::server

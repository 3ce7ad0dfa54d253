#pragma once
// The names of backup files while they are written, and their removal after a crash.
#include <filesystem>
#include <vector>

namespace ds::server {

/// A new temporary name beside target for a backup being written (".~NAME.PID-N.part"),
/// which takes the target's name only when complete.
std::filesystem::path PartialBackupPath(const std::filesystem::path& target);
/// Removes the partial backups in folder that no running backup writes any more: those
/// of a process that is gone, and those not written for an hour (another host's crash on
/// a shared folder). Returns the files removed.
std::vector<std::filesystem::path> RemoveStalePartialBackups(const std::filesystem::path& folder);

}  // namespace ds::server

#pragma once
// Clean-up of a backup in the making (its name: PartialBackup.h).
#include <filesystem>

namespace ds::server {

/// Removes a partial backup and SQLite's side files of it; never raises.
void RemoveQuietly(const std::filesystem::path& file);

}  // namespace ds::server

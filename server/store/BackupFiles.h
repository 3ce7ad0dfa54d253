#pragma once
// The files of a backup in the making: written under a temporary name beside the target,
// which they take only once complete.
#include <filesystem>

namespace ds::server {

/// A new temporary name in the target's folder, unique within this machine.
std::filesystem::path TemporaryBeside(const std::filesystem::path& target);
/// Removes a partial backup and SQLite's side files of it; never raises.
void RemoveQuietly(const std::filesystem::path& file);

}  // namespace ds::server

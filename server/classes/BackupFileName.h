#pragma once
// Confines a backup file name from a client to the server's backup folder.
#include <filesystem>
#include <string>

#include "platform/sys/Exceptions.h"

namespace ds::server {

/// A backup that cannot start or did not finish.
DS_DECLARE_EXCEPTION(EBackupError, Exception);

/// The longest backup file name, in bytes.
inline constexpr size_t kMaxBackupFileName = 200;

/// folder / name when name is a plain file name: not blank, no path separator, no "..",
/// no control character, not too long. Raises EBackupError saying what is wrong.
std::filesystem::path BackupTarget(const std::filesystem::path& folder, const std::string& name);

}  // namespace ds::server

/*
 * Turns a file name sent by a client into a path directly inside the backup folder, or raises
 * EBackupError at the first rule it breaks.
 */
#include "server/classes/BackupFileName.h"

#include "platform/sys/StrUtils.h"

namespace ds::server {

std::filesystem::path BackupTarget(const std::filesystem::path& folder, const std::string& name) {
  if (Trim(name).empty()) throw EBackupError("The backup file name is empty");
  if (name.size() > kMaxBackupFileName)
    throw EBackupError("The backup file name is longer than " + std::to_string(kMaxBackupFileName) + " bytes");
  // Read as unsigned, so UTF-8 bytes from 0x80 up do not turn negative and count as control
  // characters.
  for (unsigned char c : name) {
    if (c < 32 || c == 127) throw EBackupError("The backup file name contains a control character");
    if (c == '/' || c == '\\') throw EBackupError("The backup file name must not contain a path separator");
  }
  if (name.find("..") != std::string::npos) throw EBackupError("The backup file name must not contain \"..\"");
  // A lone dot passes the checks above, yet would name the folder itself.
  if (name == ".") throw EBackupError("The backup file name must name a file");
  return folder / name;
}

}  // namespace ds::server

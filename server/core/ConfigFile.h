#pragma once
// The server's configuration file: one "key = value" setting per line.
//
//   # a comment (a line whose first non-blank character is '#')
//   port = 2211
//   db   = /var/lib/dsserver/store.db
//
// Blanks around the key and the value are dropped; the value is the rest of the line, so it
// may hold blanks and '#'. Blank lines are skipped. Each key may appear once.
#include <string>
#include <string_view>
#include <vector>

namespace ds::server {

struct TConfigEntry {
  std::string Key;
  std::string Value;
  int Line = 0;  ///< from 1, for messages
};

/// Splits text into entries; raises EConvertError "NAME:LINE: ..." on a line that is not a
/// setting or on a key given twice. name only labels the messages.
std::vector<TConfigEntry> ParseConfigText(std::string_view text, const std::string& name);
/// Reads and parses the file at path; raises EConvertError when it cannot be read.
std::vector<TConfigEntry> ReadConfigFile(const std::string& path);
/// The drop-in files of the configuration file at path: "PATH.d/*.conf", sorted by name
/// (none when that folder does not exist). Raises EConvertError when it cannot be listed.
std::vector<std::string> ConfigDropIns(const std::string& path);

}  // namespace ds::server

/*
 * Turns configuration text into entries in line order and finds the drop-in files beside the main
 * one. ReadConfigFile loads a whole file and passes it to ParseConfigText, which throws at the
 * first bad line. ConfigDropIns returns paths only, so duplicate keys are detected within one
 * text, not across files.
 */
#include "server/core/ConfigFile.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/sys/Exceptions.h"
#include "platform/sys/StrUtils.h"

namespace ds::server {
namespace {

bool IsKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

constexpr size_t MaxConfigBytes = 1 << 20;

}  // namespace

std::vector<TConfigEntry> ParseConfigText(std::string_view text, const std::string& name) {
  std::vector<TConfigEntry> entries;
  int lineNo = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string line = Trim(text.substr(0, end));
    // A final newline leaves text empty, so "a = 1\n" counts as one line, not two.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++lineNo;
    // Always throws, so code after a failed check can rely on it, such as eq being a real
    // position.
    auto fail = [&](const std::string& message) {
      throw EConvertError(name + ":" + std::to_string(lineNo) + ": " + message);
    };
    if (line.empty() || line[0] == '#') continue;
    // Only the first '=' splits: "a = b=c" gives key "a" and value "b=c". An empty value is
    // accepted.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) fail("expected \"key = value\"");
    TConfigEntry entry{Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)), lineNo};
    if (entry.Key.empty()) fail("a setting needs a key before '='");
    for (char c : entry.Key)
      if (!IsKeyChar(c)) fail("'" + entry.Key + "' is not a key (letters, digits and '-' only)");
    for (const TConfigEntry& seen : entries)
      if (seen.Key == entry.Key)
        fail("'" + entry.Key + "' is already set on line " + std::to_string(seen.Line));
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<TConfigEntry> ReadConfigFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EConvertError("Cannot read the configuration file " + path + ": " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw EConvertError("Cannot read the configuration file " + path);
  if (text.str().size() > MaxConfigBytes) throw EConvertError("The configuration file " + path + " is too large");
  return ParseConfigText(text.str(), path);
}

std::vector<std::string> ConfigDropIns(const std::string& path) {
  const std::filesystem::path folder = path + ".d";
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return {};
  std::vector<std::string> files;
  // A failing increment ends the loop through error instead of throwing; the check below then
  // discards the partial list.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->path().extension() == ".conf" && it->path().filename().string()[0] != '.')
      files.push_back(it->path().string());
  if (error) throw EConvertError("Cannot list the configuration folder " + folder.string() + ": " + error.message());
  // Directory order is unspecified. Sorting as text puts "10.conf" before "9.conf".
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace ds::server

/*
 * Walks JSON text once, without recursion, tracking bracket depth and whether it is inside a
 * string. It looks at shape only: bracket kinds are not told apart and grammar is not checked, so
 * a full parse must still follow.
 */
#include "platform/wire/JSONTextScan.h"

#include <algorithm>
#include <cstring>

namespace ds::wire {
namespace {

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

}  // namespace

TJSONTextShape ScanJSONText(std::string_view json, int limit) {
  int depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  size_t firstEnd = std::string_view::npos;  // where the first bracketed value or string ends
  for (size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') {
        inString = false;
        if (depth == 0 && firstEnd == std::string_view::npos) firstEnd = i;
      }
      continue;
    }
    switch (c) {
      case '"': inString = true; break;
      case '{':
      case '[':
        if (++depth > deepest) deepest = depth;
        // Depth is then limit + 1, so callers test for Depth > limit; the rest of the text is not
        // read.
        if (deepest > limit) return {deepest, false};
        break;
      case '}':
      case ']':
        // Refused at once, since ][ would otherwise come back to depth 0 and pass as balanced.
        if (--depth < 0) return {-1, false};
        if (depth == 0 && firstEnd == std::string_view::npos) firstEnd = i;
        break;
      default: break;
    }
  }
  if (depth != 0 || inString) return {-1, false};
  TJSONTextShape shape{deepest, false};
  if (json.empty() || std::memchr(json.data(), '\0', json.size())) return shape;
  const char first = json.front();
  // firstEnd holds only the first close at depth 0: for {}{} it is 1, not 4, so that text does not
  // stand alone.
  if (first == '{' || first == '[' || first == '"') shape.StandsAlone = firstEnd == json.size() - 1;
  else shape.StandsAlone = std::all_of(json.begin(), json.end(), IsWordChar);
  return shape;
}

int JSONNestingDepth(std::string_view json, int limit) { return ScanJSONText(json, limit).Depth; }

}  // namespace ds::wire

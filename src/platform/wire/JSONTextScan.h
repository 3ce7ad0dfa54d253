#pragma once
#include <string_view>

namespace ds::wire {

/// Deepest nesting of arrays and objects in JSON text (strings skipped); -1 when the
/// brackets do not balance. Stops counting once limit is passed.
int JSONNestingDepth(std::string_view json, int limit);

/// What one pass over JSON text finds: its nesting (as JSONNestingDepth) and whether it
/// stands alone as one value, so that embedding it in a message cannot change the message
/// around it: one bracketed value, one string or one bare word of letters, digits and
/// "+-.", with no blanks around it and no NUL byte.
struct TJSONTextShape {
  int Depth = 0;
  bool StandsAlone = false;
};
TJSONTextShape ScanJSONText(std::string_view json, int limit);

}  // namespace ds::wire

/*
 * Compares names and splits semicolon-separated name lists.
 */
#include "platform/db/NameCompare.h"


#include "platform/sys/StrUtils.h"

namespace ds {

bool SameName(std::string_view a, std::string_view b) { return SameText(a, b); }

std::vector<std::string> SplitNames(std::string_view list) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string_view::npos) end = list.size();
    std::string name = Trim(list.substr(start, end - start));
    if (!name.empty()) names.push_back(std::move(name));
    // Without a further semicolon this becomes size + 1, which ends the loop. "A; ;B" gives "A"
    // and "B".
    start = end + 1;
  }
  return names;
}

}  // namespace ds

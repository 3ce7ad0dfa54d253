#pragma once
#include <string_view>
#include <vector>
#include <string>

namespace ds {

/// Field and parameter names compare without regard to ASCII letter case.
bool SameName(std::string_view a, std::string_view b);
/// Splits "A;B;C" into its names (blanks trimmed, empty parts dropped).
std::vector<std::string> SplitNames(std::string_view list);

}  // namespace ds

#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace ds {

/// Removes leading and trailing characters whose code is 32 or lower.
std::string Trim(std::string_view text);
/// A whole decimal number (optional sign, digits, surrounding blanks allowed); raises
/// EConvertError "'%s' is not a valid integer value" otherwise, also on overflow.
int32_t StrToInt(std::string_view text);
/// As StrToInt, for 64-bit values.
int64_t StrToInt64(std::string_view text);
/// True when both texts are equal without regard to ASCII letter case.
bool SameText(std::string_view a, std::string_view b);
/// Replaces each "%s" in order with the next argument.
std::string FormatS(std::string_view format, std::initializer_list<std::string_view> args);

}  // namespace ds

#pragma once
#include <string>
#include <string_view>

namespace ds {

/// A new id for one apply: 128 random bits as 32 lowercase hexadecimal digits.
std::string NewApplyId();
/// True for 32 lowercase hexadecimal digits.
bool IsApplyId(std::string_view id);

}  // namespace ds

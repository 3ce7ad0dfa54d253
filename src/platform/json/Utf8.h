#pragma once
#include <cstddef>

namespace ds {

/// True when the bytes are well-formed UTF-8: no overlong forms, no surrogates, at most U+10FFFF.
bool IsValidUtf8(const char* text, size_t length);

}  // namespace ds

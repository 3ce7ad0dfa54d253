#pragma once
// The system's ANSI code page is Windows-1252 on the client and the server alike: ANSI
// strings travel and are held as bytes of that code page.
#include <string>
#include <string_view>

namespace ds {

/// Decodes Windows-1252 bytes to UTF-8 (the five unassigned bytes map to U+FFFD).
std::string AnsiToUtf8(std::string_view ansi);
/// Encodes UTF-8 text as Windows-1252 bytes; characters the code page lacks, and bytes that
/// are not valid UTF-8, become '?'.
std::string Utf8ToAnsi(std::string_view utf8);
/// True when text is well-formed UTF-8 (no overlong forms, surrogates or cut sequences).
bool IsValidUtf8(std::string_view text);

}  // namespace ds

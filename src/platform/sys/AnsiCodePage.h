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
/// True when every character of UTF-8 text has a byte in the code page (so it reads back
/// as it was written).
bool FitsAnsiCodePage(std::string_view utf8);
/// UTF-8 text as a reader of ANSI text sees it: through the code page and back, each
/// character the code page lacks turned into '?'.
std::string AnsiRoundTrip(std::string_view utf8);

}  // namespace ds

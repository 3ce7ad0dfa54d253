/*
 * Copies text byte by byte into an escaped form, letting printable ASCII and well-formed UTF-8
 * sequences through unchanged.
 */
#include "server/core/LogText.h"

namespace ds::server {
namespace {

// Length of the well-formed UTF-8 sequence at text[at], or 0.
size_t Utf8SequenceLength(std::string_view text, size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  size_t n = 0;
  unsigned min = 0;
  if (c >= 0xC2 && c <= 0xDF) n = 2, min = 0x80;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, min = 0x800;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, min = 0x10000;
  else return 0;
  if (at + n > text.size()) return 0;
  // Keeps the payload bits of the lead byte: 5, 4 or 3 of them for 2, 3 or 4 bytes. E2 82 AC gives
  // 2, then 0x82, then 0x20AC.
  unsigned code = c & (0x3F >> (n - 1));
  for (size_t i = 1; i < n; ++i) {
    const auto d = static_cast<unsigned char>(text[at + i]);
    if ((d & 0xC0) != 0x80) return 0;
    code = (code << 6) | (d & 0x3F);
  }
  // Rejects overlong forms, such as E0 80 80 for code 0, and surrogates.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  // C1 control characters steer terminals as well.
  if (code >= 0x80 && code <= 0x9F) return 0;
  return n;
}

}  // namespace

std::string EscapeForLog(std::string_view text) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      // Doubling the backslash keeps a typed \n distinct from an escaped line break.
      if (c == '\\') out += '\\';
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c >= 0x80) {
      if (const size_t n = Utf8SequenceLength(text, i)) {
        out.append(text.substr(i, n));
        i += n;
        continue;
      }
    }
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // A bad sequence loses just one byte here, and scanning resumes at the next: C2 85 becomes
        // \xc2\x85.
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    ++i;
  }
  return out;
}

}  // namespace ds::server

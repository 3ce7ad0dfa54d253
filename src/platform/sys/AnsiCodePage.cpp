/*
 * Converts text between UTF-8 and Windows-1252 bytes, one character at a time, with ASCII copied
 * straight through. Both directions share one table for bytes 0x80 to 0x9F. The encoder, the fit
 * test and the validity test walk their input with the same UTF-8 reader, which moves the index on
 * even when it fails, so their loops end. What has no counterpart is replaced, not reported: '?'
 * on the way to bytes, U+FFFD on the way to UTF-8.
 */
#include "AnsiCodePage.h"

#include <array>
#include <cstdint>

namespace ds {

namespace {

// Code points of bytes 0x80..0x9F; 0 marks the unassigned ones. 0xA0..0xFF equal Latin-1.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Writes at most three bytes, enough for cp up to 0xFFFF; callers pass table entries, U+FFFD or
// Latin-1 bytes. U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

char EncodeChar(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  for (size_t i = 0; i < kHigh.size(); ++i)
    if (kHigh[i] != 0 && kHigh[i] == cp) return static_cast<char>(0x80 + i);
  return '?';
}

// Reads one UTF-8 sequence at text[i]; returns the code point or -1 when malformed.
long DecodeUtf8(std::string_view text, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  uint8_t lead = byte(i);
  int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
  if (extra < 0 || i + extra >= text.size()) {
    ++i;
    return -1;
  }
  if (extra == 0) return text[i++];
  // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for one, two or three extra bytes.
  long cp = lead & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return -1;
    }
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  static constexpr long kMin[] = {0, 0x80, 0x800, 0x10000};
  // The byte pattern is complete here, so a rejected overlong form or surrogate is skipped whole
  // and yields a single '?'.
  i += extra + 1;
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  return cp;
}

}  // namespace

std::string AnsiToUtf8(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size());
  for (char c : ansi) {
    auto b = static_cast<uint8_t>(c);
    if (b < 0x80) {
      out += c;
    } else if (b < 0xA0) {
      AppendUtf8(out, kHigh[b - 0x80] ? kHigh[b - 0x80] : char32_t{0xFFFD});
    } else {
      AppendUtf8(out, b);
    }
  }
  return out;
}

std::string Utf8ToAnsi(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    if (static_cast<uint8_t>(utf8[i]) < 0x80) {
      out += utf8[i++];
      continue;
    }
    long cp = DecodeUtf8(utf8, i);
    out += cp < 0 ? '?' : EncodeChar(static_cast<char32_t>(cp));
  }
  return out;
}

bool FitsAnsiCodePage(std::string_view utf8) {
  size_t i = 0;
  while (i < utf8.size()) {
    if (static_cast<uint8_t>(utf8[i]) < 0x80) {
      ++i;
      continue;
    }
    const long cp = DecodeUtf8(utf8, i);
    // A real '?' is ASCII and was passed above, so '?' here can only mean that cp has no byte.
    if (cp < 0 || EncodeChar(static_cast<char32_t>(cp)) == '?') return false;
  }
  return true;
}

std::string AnsiRoundTrip(std::string_view utf8) { return AnsiToUtf8(Utf8ToAnsi(utf8)); }

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (static_cast<uint8_t>(text[i]) < 0x80) {
      ++i;
    } else if (DecodeUtf8(text, i) < 0) {
      return false;
    }
  }
  return true;
}

}  // namespace ds

#pragma once
// Stepping over the bytes of a JSON string that stand for themselves, eight at a time: the
// readers of long texts (deltas of many changes) spend most of their time inside strings.
#include <bit>
#include <cstdint>
#include <cstring>

namespace ds {

/// True for printable ASCII but the quote and the backslash.
inline bool IsPlainJSONByte(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

/// The first byte from p on (at most end) that is not plain: a quote, a backslash, a control
/// or a byte of a non-ASCII character.
inline const unsigned char* SkipPlainJSONBytes(const unsigned char* p, const unsigned char* end) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
    const auto zeroByte = [](uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    while (end - p >= 8) {
      uint64_t x;
      std::memcpy(&x, p, sizeof x);
      // A flag on each byte that is not plain; a borrow may flag a plain byte too, but only
      // above the first byte that is not, so the lowest flag is exact.
      const uint64_t special =
          zeroByte(x ^ (kOnes * '"')) | zeroByte(x ^ (kOnes * '\\')) | ((x - kOnes * 0x20) & ~x & kHighs) | (x & kHighs);
      if (special) return p + std::countr_zero(special) / 8;
      p += 8;
    }
  }
  while (p < end && IsPlainJSONByte(*p)) ++p;
  return p;
}

}  // namespace ds

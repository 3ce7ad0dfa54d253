#include "platform/wire/ShortDecimal.h"

#include <cmath>
#include <cstdint>

namespace ds::wire {
namespace {

constexpr int kMaxFractionDigits = 4;
constexpr double kScale[kMaxFractionDigits + 1] = {1, 10, 100, 1000, 10000};
constexpr uint64_t kMaxWhole = 1000000000000000;  // 10^15: fifteen digits at most
constexpr double kNearWholeBelow = 1099511627776.0;  // 2^40
constexpr double kNearWhole = 0.01;

int DigitCount(uint64_t n) {
  int digits = 1;
  while (n >= 10) {
    n /= 10;
    ++digits;
  }
  return digits;
}

// The length of the exponent form of digits significant digits times 10^exponent.
int ScientificLength(int digits, int exponent) {
  const int magnitude = exponent < 0 ? -exponent : exponent;
  return digits + (digits > 1 ? 1 : 0) + 2 + (magnitude >= 100 ? 3 : 2);
}

}  // namespace

bool AppendShortDecimal(double value, std::string& out) {
  const double magnitude = std::fabs(value);
  // Zero keeps its sign through the general path; tiny and huge values use exponents.
  if (!(magnitude >= 0.01 && magnitude < 1e14)) return false;
  // Most other values (a time of day, a third) are told at once: a value with at most four
  // fraction digits is, times 10^4, within a few units in the last place of a whole number,
  // which below 2^40 is far less than this bound.
  const double scaled4 = magnitude * kScale[kMaxFractionDigits];
  if (scaled4 < kNearWholeBelow && std::fabs(scaled4 - std::nearbyint(scaled4)) > kNearWhole) return false;
  for (int k = 0; k <= kMaxFractionDigits; ++k) {
    const double scaled = std::nearbyint(magnitude * kScale[k]);
    if (scaled >= static_cast<double>(kMaxWhole)) return false;
    // whole / 10^k with both exact is rounded once, as reading the decimal text is: so the
    // text reads back as this value. With at most fifteen digits no shorter text does.
    if (scaled / kScale[k] != magnitude) continue;
    uint64_t whole = static_cast<uint64_t>(scaled);
    const int digits = DigitCount(whole);
    int significant = digits;
    for (uint64_t w = whole; w > 0 && w % 10 == 0; w /= 10) --significant;  // only when k is 0
    const int exponent = digits - 1 - k;
    const int fixed = k == 0 ? digits : (digits > k ? digits + 1 : k + 2);
    if (ScientificLength(significant, exponent) < fixed) return false;  // the exponent form wins

    char text[32];
    char* const end = text + sizeof text;
    char* p = end;
    if (k == 0) {
      *--p = '0';
      *--p = '.';
    } else {
      for (int i = 0; i < k; ++i, whole /= 10) *--p = static_cast<char>('0' + whole % 10);
      *--p = '.';
    }
    do *--p = static_cast<char>('0' + whole % 10);
    while ((whole /= 10) > 0);
    if (value < 0) *--p = '-';
    out.append(p, static_cast<size_t>(end - p));
    return true;
  }
  return false;
}

}  // namespace ds::wire

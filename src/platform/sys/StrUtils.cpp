/*
 * Small text helpers that work on bytes and ASCII rules, without any locale. Both integer parsers
 * go through one template, which trims first and then insists that the whole remainder is a number
 * in the range of its type.
 */
#include "StrUtils.h"

#include <charconv>

#include "Exceptions.h"

namespace ds {

std::string Trim(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  return std::string(text.substr(begin, end - begin));
}

// from_chars accepts '-' but not '+', so a leading plus is removed by hand. Comparing ptr with the
// end rejects "12a", and ec reports overflow.
template <typename T>
static T ParseWhole(std::string_view text) {
  std::string trimmed = Trim(text);
  std::string_view digits = trimmed;
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    if (!digits.empty() && digits.front() == '-') digits = {};  // "+-5" is no number
  }
  T value{};
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size())
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  return value;
}

int32_t StrToInt(std::string_view text) { return ParseWhole<int32_t>(text); }
int64_t StrToInt64(std::string_view text) { return ParseWhole<int64_t>(text); }

// Only a to z are folded; other bytes, including those of UTF-8 sequences, must match exactly.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

std::string FormatS(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    // Inserted arguments are not scanned again. Once they run out, "%s" stays as text: "%s-%s"
    // with only "a" gives "a-%s".
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' && next != args.end()) {
      out += *next++;
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

}  // namespace ds

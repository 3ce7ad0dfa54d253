/*
 * Keeps a JSON number as its text and converts only when asked. The constructors format a double
 * or an integer into that text, FromText takes a text as it stands, and the As methods parse it
 * afresh at each call. ToString and Clone therefore pass on the original digits, even for numbers
 * no double can hold.
 */
#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "JSON.h"
#include "platform/sys/Exceptions.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/StrUtils.h"

namespace ds {

namespace {

// Out-of-range texts ("1e400") still have a double: strtod's infinity or zero. The C
// locale keeps the point the decimal separator whatever the user's locale says.
double StrToDoubleC(std::string_view text) {
  // Made once, at the first call, and kept for the life of the process. strtod_l needs a
  // terminated string, which a string_view does not promise, hence the copy below.
  static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  return strtod_l(std::string(text).c_str(), nullptr, cLocale);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
bool TJSONNumber::IsValidText(std::string_view t) {
  size_t i = 0, n = t.size();
  if (i < n && t[i] == '-') ++i;
  if (i >= n) return false;
  // Nothing more is taken after a leading zero, so "01" leaves i at 1 and fails the final
  // comparison with n.
  if (t[i] == '0') ++i;
  else if (IsDigit(t[i])) while (i < n && IsDigit(t[i])) ++i;
  else return false;
  if (i < n && t[i] == '.') {
    // A point needs a digit after it: "1." ends here and "1.e5" meets the e.
    if (++i >= n || !IsDigit(t[i])) return false;
    while (i < n && IsDigit(t[i])) ++i;
  }
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    if (i >= n || !IsDigit(t[i])) return false;
    while (i < n && IsDigit(t[i])) ++i;
  }
  return i == n;
}

// The text is not checked here, so whoever needs a real number must ask IsValidText, as WriteJSON
// does.
std::unique_ptr<TJSONNumber> TJSONNumber::FromText(std::string text) {
  std::unique_ptr<TJSONNumber> number(new TJSONNumber());
  number->FValue = std::move(text);
  return number;
}

std::unique_ptr<TJSONNumber> TJSONNumber::FromText(const char* text, size_t length) {
  return std::unique_ptr<TJSONNumber>(new TJSONNumber(text, length));
}

TJSONNumber::TJSONNumber(double value) {
  // to_chars would write "inf" or "nan", which the JSON grammar does not have.
  if (!std::isfinite(value)) throw EConvertError("A JSON number cannot be infinite or NaN");
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);  // shortest round trip
  FValue.assign(buffer, result.ptr);
}

TJSONNumber::TJSONNumber(int64_t value) {
  // An int64_t takes at most 20 characters with its sign, so to_chars cannot run out of room.
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  FValue.assign(buffer, result.ptr);
}

// Goes through a double, so digits beyond its precision are lost: 9007199254740993 becomes
// 9007199254740992 on the way. ToString returns the kept text instead.
std::string TJSONNumber::Value() const { return FloatToStr(AsDouble()); }

std::string TJSONNumber::ToString() const { return FValue; }

TJSONValuePtr TJSONNumber::Clone() const { return FromText(FValue); }

double TJSONNumber::AsDouble() const { return TextToDouble(FValue); }

double TJSONNumber::TextToDouble(std::string_view text) {
  const char* first = text.data();
  const char* last = first + text.size();
  double value = 0;
  auto result = std::from_chars(first, last, value);
  // Both conditions are needed: for "1x" from_chars succeeds but stops at the x, and the text must
  // be refused.
  if (result.ec == std::errc() && result.ptr == last) return value;
  // from_chars leaves value at 0 when the number is out of range, which would be wrong for
  // "1e400", so strtod decides between infinity and zero.
  if (result.ec == std::errc::result_out_of_range && result.ptr == last) return StrToDoubleC(text);
  throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
}

int32_t TJSONNumber::AsInt() const { return StrToInt(FValue); }

int64_t TJSONNumber::AsInt64() const { return StrToInt64(FValue); }

}  // namespace ds

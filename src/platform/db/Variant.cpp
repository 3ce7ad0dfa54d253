/*
 * Implements a value that holds one of eight kinds in a std::variant and converts it on request.
 * VarType turns the active alternative into a kind, and the conversions switch on that. Empty and
 * null convert to zero, false or an empty string, while conversions refused here throw
 * EConvertError. AsInteger builds on AsInt64, and AsBoolean and AsDateTime fall back on AsFloat
 * for plain numbers.
 */
#include "platform/db/Variant.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/sys/Exceptions.h"
#include "platform/sys/StrUtils.h"

namespace ds {

namespace {

const char* KindName(TVarType type) {
  switch (type) {
    case TVarType::varEmpty: return "Empty";
    case TVarType::varNull: return "Null";
    case TVarType::varInteger: return "Integer";
    case TVarType::varInt64: return "Int64";
    case TVarType::varDouble: return "Double";
    case TVarType::varBoolean: return "Boolean";
    case TVarType::varString: return "String";
    case TVarType::varDate: return "Date";
  }
  return "Unknown";
}

// Being noreturn lets a switch case end with this call, without a return or break of its own.
[[noreturn]] void CannotConvert(TVarType from, const char* to) {
  throw EConvertError(FormatS("Could not convert variant of type (%s) into type (%s)", {KindName(from), to}));
}

double ParseFloat(const std::string& text) {
  std::string t = Trim(text);
  const char sep = TFormatSettings::Default().DecimalSeparator;
  // The configured separator becomes a point for strtod. A point in the text passes as well, so
  // with a comma configured both "1,5" and "1.5" give 1.5 in the C locale.
  if (sep != '.') {
    for (char& c : t) {
      if (c == sep) c = '.';
    }
  }
  char* end = nullptr;
  errno = 0;
  const double v = t.empty() ? 0 : std::strtod(t.c_str(), &end);
  // The whole text must be used up, so "12abc" is refused. The other tests turn away empty text,
  // values out of range, and the "inf" and "nan" that strtod accepts.
  if (t.empty() || end != t.c_str() + t.size() || errno == ERANGE || !std::isfinite(v)) {
    throw EConvertError(FormatS("'%s' is not a valid floating point value", {text}));
  }
  return v;
}

// "YYYY-MM-DD", optionally followed by 'T' or ' ' and "HH:MM[:SS[.zzz]]".
TDateTime ParseDateTime(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  char sepc = 0;
  const std::string t = Trim(text);
  int n = std::sscanf(t.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d.%3d", &y, &mo, &d, &sepc, &h, &mi, &s, &ms);
  // The separator counts as a field, so 3 means a bare date and 6 a date with hours and minutes;
  // seconds and milliseconds left out stay 0. The length test refuses "2024-1-5", which sscanf
  // alone would take.
  const bool ok = (n == 3 && t.size() == 10) || (n >= 6 && (sepc == 'T' || sepc == ' '));
  if (!ok || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59 || y < 1) {
    throw EConvertError(FormatS("'%s' is not a valid date and time", {text}));
  }
  return EncodeDateTime(y, mo, d, h, mi, s, ms);
}

}  // namespace

TVariant TVariant::Null() {
  TVariant v;
  v.FValue = NullValue{};
  return v;
}

TVariant TVariant::FromDateTime(TDateTime value) {
  TVariant v;
  v.FValue = DateValue{value};
  return v;
}

TVarType TVariant::VarType() const {
  // The order must match the alternatives of FValue, because index() picks the entry. IsEmpty and
  // IsNull depend on the same order through positions 0 and 1.
  static constexpr TVarType kinds[] = {TVarType::varEmpty, TVarType::varNull,   TVarType::varInteger,
                                       TVarType::varInt64, TVarType::varDouble, TVarType::varBoolean,
                                       TVarType::varString, TVarType::varDate};
  return kinds[FValue.index()];
}

std::string TVariant::AsString() const {
  switch (VarType()) {
    case TVarType::varEmpty:
    case TVarType::varNull: return {};
    case TVarType::varInteger: return std::to_string(std::get<int32_t>(FValue));
    case TVarType::varInt64: return std::to_string(std::get<int64_t>(FValue));
    case TVarType::varDouble: return FloatToStr(std::get<double>(FValue));
    case TVarType::varBoolean: return std::get<bool>(FValue) ? "True" : "False";
    case TVarType::varString: return std::get<std::string>(FValue);
    case TVarType::varDate: return DateTimeToStr(std::get<DateValue>(FValue).Value);
  }
  return {};
}

int64_t TVariant::AsInt64() const {
  switch (VarType()) {
    case TVarType::varEmpty:
    case TVarType::varNull: return 0;
    case TVarType::varInteger: return std::get<int32_t>(FValue);
    case TVarType::varInt64: return std::get<int64_t>(FValue);
    case TVarType::varDouble: {
      const double d = std::get<double>(FValue);
      // The negated form also catches NaN, for which both comparisons are false. The bounds lie
      // just inside the int64 range, so llround cannot overflow.
      if (!(d >= -9.2e18 && d <= 9.2e18)) CannotConvert(VarType(), "Int64");
      return std::llround(d);
    }
    // True is -1 here and in AsFloat; AsBoolean takes any non-zero number as true, so it converts
    // back.
    case TVarType::varBoolean: return std::get<bool>(FValue) ? -1 : 0;
    case TVarType::varString: return StrToInt64(std::get<std::string>(FValue));
    // The cast drops the time of day: 45000.75 gives 45000, where a double would round to 45001.
    case TVarType::varDate: return static_cast<int64_t>(std::get<DateValue>(FValue).Value);
  }
  return 0;
}

int32_t TVariant::AsInteger() const {
  if (VarType() == TVarType::varString) return StrToInt(std::get<std::string>(FValue));
  const int64_t v = AsInt64();
  // Checked before narrowing, so 2147483648 throws instead of turning into another number.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    throw EConvertError(FormatS("'%s' is not a valid integer value", {AsString()}));
  }
  return static_cast<int32_t>(v);
}

double TVariant::AsFloat() const {
  switch (VarType()) {
    case TVarType::varEmpty:
    case TVarType::varNull: return 0;
    case TVarType::varInteger: return std::get<int32_t>(FValue);
    case TVarType::varInt64: return static_cast<double>(std::get<int64_t>(FValue));
    case TVarType::varDouble: return std::get<double>(FValue);
    case TVarType::varBoolean: return std::get<bool>(FValue) ? -1 : 0;
    case TVarType::varString: return ParseFloat(std::get<std::string>(FValue));
    case TVarType::varDate: return std::get<DateValue>(FValue).Value;
  }
  return 0;
}

bool TVariant::AsBoolean() const {
  switch (VarType()) {
    case TVarType::varEmpty:
    case TVarType::varNull: return false;
    case TVarType::varBoolean: return std::get<bool>(FValue);
    case TVarType::varString: {
      const std::string t = Trim(std::get<std::string>(FValue));
      std::string lower;
      // std::tolower is undefined for negative values other than EOF, which a plain char may hold,
      // hence the unsigned cast.
      for (char c : t) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower == "true") return true;
      if (lower == "false") return false;
      CannotConvert(VarType(), "Boolean");
    }
    case TVarType::varDate: CannotConvert(VarType(), "Boolean");
    // Goes through AsFloat rather than AsInt64, so 0.4 is true instead of being rounded to 0
    // first.
    default: return AsFloat() != 0;
  }
}

TDateTime TVariant::AsDateTime() const {
  switch (VarType()) {
    case TVarType::varEmpty:
    case TVarType::varNull: return 0;
    case TVarType::varDate: return std::get<DateValue>(FValue).Value;
    case TVarType::varString: return ParseDateTime(std::get<std::string>(FValue));
    // Without this case a boolean would reach AsFloat, and true would become day -1.
    case TVarType::varBoolean: CannotConvert(VarType(), "Date");
    default: return AsFloat();
  }
}

bool TVariant::operator==(const TVariant& other) const {
  const auto a = VarType(), b = other.VarType();
  const auto isInt = [](TVarType t) { return t == TVarType::varInteger || t == TVarType::varInt64; };
  // std::variant compares the alternative first, so a 32-bit 5 and a 64-bit 5 would differ without
  // this. Other kinds must match: integer 5 is not equal to double 5.0 here, nor empty to null,
  // although SameValue accepts both pairs.
  if (isInt(a) && isInt(b)) return AsInt64() == other.AsInt64();
  return FValue == other.FValue;
}

}  // namespace ds

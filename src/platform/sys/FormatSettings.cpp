/*
 * Turns doubles and day-number date-times into text, following number and date formats taken from
 * a locale. The formatting overloads without a settings argument fetch one shared default under a
 * mutex and pass it on to the full versions. Dates go through a pair of integer conversions
 * between calendar dates and days since 1970, which the encode and decode functions shift to the
 * 1899-12-30 base and join with a fraction for the time of day.
 */
#include "FormatSettings.h"

#include <langinfo.h>
#include <locale.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace ds {

namespace {
std::mutex gMutex;
// Guarded by gMutex. Once created it is assigned in place and never freed, so references handed
// out by Default stay valid and see later changes.
TFormatSettings* gDefault = nullptr;
}  // namespace

TFormatSettings TFormatSettings::FromLocale(const char* localeName) {
  TFormatSettings s;
  locale_t loc = newlocale(LC_ALL_MASK, localeName, static_cast<locale_t>(0));
  // An unknown locale name yields the built-in formats of the struct.
  if (!loc) return s;
  const char* radix = nl_langinfo_l(RADIXCHAR, loc);
  // The separator is a single char, so a radix of several bytes leaves the '.' in place.
  if (radix && radix[0] && !radix[1]) s.DecimalSeparator = radix[0];
  const char* dfmt = nl_langinfo_l(D_FMT, loc);
  if (dfmt && *dfmt) s.ShortDateFormat = dfmt;
  const char* tfmt = nl_langinfo_l(T_FMT, loc);
  if (tfmt && *tfmt) s.LongTimeFormat = tfmt;
  // The langinfo strings belong to loc, so they must be copied into s before this call.
  freelocale(loc);
  return s;
}

const TFormatSettings& TFormatSettings::Default() {
  std::lock_guard lock(gMutex);
  if (!gDefault) gDefault = new TFormatSettings(FromLocale(""));
  return *gDefault;
}

void TFormatSettings::SetDefault(const TFormatSettings& settings) {
  std::lock_guard lock(gMutex);
  // Called before the first Default, this keeps the environment's locale from being read at all.
  if (!gDefault) gDefault = new TFormatSettings(settings);
  else *gDefault = settings;
}

std::string FloatToStr(double value) { return FloatToStr(value, TFormatSettings::Default()); }

std::string FloatToStr(double value, const TFormatSettings& settings) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  // Also catches negative zero, which would otherwise print with a sign.
  if (value == 0) return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", value);  // 15 significant digits
  // buf: [-]d.ddddddddddddddde[+-]xx
  std::string text(buf);
  bool negative = text[0] == '-';
  if (negative) text.erase(0, 1);
  size_t e = text.find('e');
  int exponent = std::atoi(text.c_str() + e + 1);
  // Skips the radix at index 1 whatever character it is: 1234.5 gives "1.23450000000000e+03",
  // hence digits "12345" and exponent 3.
  std::string digits = text.substr(0, 1) + text.substr(2, e - 2);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = negative ? "-" : "";
  // The exponent is taken after rounding, so 999999999999999.9 becomes "1E15". At the lower end
  // 0.00001 stays plain and 0.000001 becomes "1E-6".
  if (exponent >= 15 || exponent < -5) {
    out += digits[0];
    if (digits.size() > 1) {
      out += settings.DecimalSeparator;
      out += digits.substr(1);
    }
    out += 'E';
    out += std::to_string(exponent);
  } else if (exponent < 0) {
    out += '0';
    out += settings.DecimalSeparator;
    // For 0.00012 the exponent is -4, so three zeros precede "12".
    out += std::string(static_cast<size_t>(-exponent - 1), '0');
    out += digits;
  } else {
    size_t intLen = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= intLen) {
      out += digits + std::string(intLen - digits.size(), '0');
    } else {
      out += digits.substr(0, intLen);
      out += settings.DecimalSeparator;
      out += digits.substr(intLen);
    }
  }
  return out;
}

// Civil-date arithmetic on day numbers (days since 1970-01-01).
static long DaysFromCivil(long y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  y -= m <= 2;
  // Rounds down for negative years too, keeping yoe within 0 to 399.
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - 719468;
}

static void CivilFromDays(long z, int& y, int& m, int& d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing, so the last day of a leap year does not spill into
  // the next.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long yy = static_cast<long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

static constexpr long kEpochOffset = 25569;  // 1970-01-01 as a day number from 1899-12-30

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
  long days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) + kEpochOffset;
  double time = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / 86400000.0;
  // The fraction always grows away from zero: 06:00 on 1899-12-29 is -1.25, not -0.75.
  return days >= 0 ? days + time : days - time;
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& msec) {
  double whole = std::trunc(value);
  // The fraction's size alone is the time, matching the encoding of negative days; rounding to
  // whole milliseconds absorbs floating-point error.
  long long ms = std::llround(std::fabs(value - whole) * 86400000.0);
  if (ms >= 86400000) { ms -= 86400000; whole += value >= 0 ? 1 : -1; }
  CivilFromDays(static_cast<long>(whole) - kEpochOffset, year, month, day);
  hour = static_cast<int>(ms / 3600000);
  minute = static_cast<int>(ms / 60000 % 60);
  second = static_cast<int>(ms / 1000 % 60);
  msec = static_cast<int>(ms % 1000);
}

std::string DateTimeToStr(TDateTime value) { return DateTimeToStr(value, TFormatSettings::Default()); }

std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings) {
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(value, y, mo, d, h, mi, s, ms);
  // Milliseconds are not printed, so half a second past midnight still shows the date alone.
  const bool midnight = h == 0 && mi == 0 && s == 0;
  if (settings.FormatDate && settings.FormatTime)
    return midnight ? settings.FormatDate(y, mo, d) : settings.FormatDate(y, mo, d) + " " + settings.FormatTime(h, mi, s);
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  char buf[128];
  std::string out;
  // strftime returns 0 when the result does not fit, leaving buf unspecified, so it is used only
  // on success.
  if (std::strftime(buf, sizeof buf, settings.ShortDateFormat.c_str(), &tm)) out = buf;
  if (!midnight) {
    if (std::strftime(buf, sizeof buf, settings.LongTimeFormat.c_str(), &tm)) out += std::string(" ") + buf;
  }
  return out;
}

}  // namespace ds

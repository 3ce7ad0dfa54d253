#pragma once
#include <functional>
#include <string>

namespace ds {

/// Days since 1899-12-30, the fraction being the time of day.
using TDateTime = double;

/// The user's number and date formats, read once from the process locale.
struct TFormatSettings {
  char DecimalSeparator = '.';
  std::string ShortDateFormat = "%Y-%m-%d";  ///< strftime form
  std::string LongTimeFormat = "%H:%M:%S";   ///< strftime form
  /// When set, formats the date instead of ShortDateFormat (a GUI formatting through its own
  /// locale data, which knows more locales than the C library has installed).
  std::function<std::string(int year, int month, int day)> FormatDate;
  /// When set, formats the time of day instead of LongTimeFormat.
  std::function<std::string(int hour, int minute, int second)> FormatTime;

  /// The settings of the user's locale (LC_ALL/LC_NUMERIC/LC_TIME), read at first use.
  static const TFormatSettings& Default();
  /// Replaces the default settings (tests, or a GUI that knows better).
  static void SetDefault(const TFormatSettings& settings);
  /// Reads the settings of a named locale ("" for the environment's).
  static TFormatSettings FromLocale(const char* localeName);
};

/// General format, at most 15 significant digits, the default decimal separator.
std::string FloatToStr(double value);
std::string FloatToStr(double value, const TFormatSettings& settings);

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec);
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& msec);
/// The short date; then, unless the time of day is midnight, a blank and the long time.
std::string DateTimeToStr(TDateTime value);
std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings);

}  // namespace ds

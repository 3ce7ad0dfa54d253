/*
 * Checks date-times held as a count of days, with the time of day as the fraction, and their text
 * under given or locale format settings.
 */
#include <gtest/gtest.h>

#include "platform/sys/FormatSettings.h"

using namespace ds;

TEST(DateTime, EncodesFromTheEpochOfDayNumbers) {
  EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 30, 0, 0, 0, 0), 0.0);
  EXPECT_DOUBLE_EQ(EncodeDateTime(1970, 1, 1, 0, 0, 0, 0), 25569.0);
  // Noon is half a day, hence 36526 days and .5.
  EXPECT_DOUBLE_EQ(EncodeDateTime(2000, 1, 1, 12, 0, 0, 0), 36526.5);
}

TEST(DateTime, DecodeRoundTrips) {
  TDateTime dt = EncodeDateTime(2026, 12, 20, 23, 59, 58, 999);
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(dt, y, mo, d, h, mi, s, ms);
  // A millisecond is no exact binary fraction of a day, so decoding must not lose one to
  // truncation.
  EXPECT_EQ(std::tuple(y, mo, d, h, mi, s, ms), std::tuple(2026, 12, 20, 23, 59, 58, 999));
}

TEST(DateTime, TextShowsDateAloneAtMidnight) {
  TFormatSettings fs;
  fs.ShortDateFormat = "%d.%m.%Y";
  fs.LongTimeFormat = "%H:%M:%S";
  EXPECT_EQ(DateTimeToStr(EncodeDateTime(2026, 3, 4, 0, 0, 0, 0), fs), "04.03.2026");
  // Half a second would still print as 00:00:00, so the time is left off.
  EXPECT_EQ(DateTimeToStr(EncodeDateTime(2026, 3, 4, 0, 0, 0, 500), fs), "04.03.2026");
  EXPECT_EQ(DateTimeToStr(EncodeDateTime(2026, 3, 4, 9, 5, 7, 0), fs), "04.03.2026 09:05:07");
}

TEST(FormatSettings, ReadsTheDecimalSeparatorOfALocale) {
  TFormatSettings de = TFormatSettings::FromLocale("de_DE.UTF-8");
  TFormatSettings c = TFormatSettings::FromLocale("C");
  EXPECT_EQ(c.DecimalSeparator, '.');
  EXPECT_EQ(de.DecimalSeparator, ',');
}

/*
 * Turns named QLocale values into format settings and checks the text that the date, time and
 * number conversions make from them. The settings are passed to each call, so the machine's own
 * locale plays no part in these results.
 */
#include "platform/ui/LocaleFormatSettings.h"

#include <gtest/gtest.h>

namespace ds {
namespace {

struct TLocaleCase {
  const char* Locale;
  char Separator;
  std::string Afternoon;  // 2027-01-04 15:40:48
  std::string Midnight;   // 2027-01-04 00:00:00: the date alone
};

TEST(LocaleFormatSettings, DatesAndTimesFollowTheLocaleWithFourDigitYears) {
  const TLocaleCase cases[] = {
      {"C", '.', "4 Jan 2027 15:40:48", "4 Jan 2027"},
      {"en_US", '.', "1/4/2027 3:40:48 PM", "1/4/2027"},
      {"de_DE", ',', "04.01.2027 15:40:48", "04.01.2027"},
  };
  for (const TLocaleCase& c : cases) {
    SCOPED_TRACE(c.Locale);
    const TFormatSettings settings = LocaleFormatSettings(QLocale(QString::fromLatin1(c.Locale)));
    EXPECT_EQ(settings.DecimalSeparator, c.Separator);
    EXPECT_EQ(DateTimeToStr(EncodeDateTime(2027, 1, 4, 15, 40, 48, 0), settings), c.Afternoon);
    EXPECT_EQ(DateTimeToStr(EncodeDateTime(2027, 1, 4, 0, 0, 0, 0), settings), c.Midnight);
    // The text differs between locales just in its separator: 1.5 in de_DE gives 1,5.
    EXPECT_EQ(FloatToStr(1.5, settings), std::string("1") + c.Separator + "5");
  }
}

}  // namespace
}  // namespace ds

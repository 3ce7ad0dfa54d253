/*
 * Checks AppendShortDecimal against a reference built on std::to_chars. The function may refuse a
 * value, but whatever it accepts must read exactly like the reference, and a refusal must leave
 * the output untouched. A second test lists common values that it has to accept.
 */
#include "platform/wire/ShortDecimal.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>

namespace ds::wire {
namespace {

// The general form: shortest round-trip text, ".0" after a whole number.
std::string General(double value) {
  // Two bytes are held back from to_chars as room for the ".0".
  char text[40];
  const auto end = std::to_chars(text, text + sizeof text - 2, value).ptr;
  std::string s(text, end);
  // Text with an exponent, such as 1e+300, gets no ".0".
  if (s.find('.') == std::string::npos && s.find('e') == std::string::npos) s += ".0";
  return s;
}

void ExpectSameAsGeneral(double value) {
  // The leading "x" shows that text is appended and nothing already there is overwritten.
  std::string out = "x";
  if (AppendShortDecimal(value, out)) {
    EXPECT_EQ(out, "x" + General(value)) << "value " << General(value);
  } else {
    EXPECT_EQ(out, "x") << "a refused value must leave the text alone";
  }
}

TEST(ShortDecimalTest, WritesWhatTheGeneralFormWrites) {
  // Families that take the short path, and their neighbours that must not.
  for (int i = -3000; i <= 3000; ++i) {
    ExpectSameAsGeneral(i * 0.25);
    ExpectSameAsGeneral(i / 100.0);
    ExpectSameAsGeneral(i / 10000.0);
    ExpectSameAsGeneral(i * 0.1);
    // A day has 1440 minutes, so these are date-times on whole minutes, many with long fractions.
    ExpectSameAsGeneral(45000 + i / 1440.0);
    ExpectSameAsGeneral(i * 1000.0);
    ExpectSameAsGeneral(i * 123456.789);
  }
  for (double v : {0.01, 0.001, 0.0001, 0.05, 0.015, 1e5, 1e6, 1e13, 99999999999999.9, 12345678901234.5,
                   1234567890123.45, 123456789012.345, 9999.9999, 0.3, 0.1 + 0.2, 1.0 / 3, 2e-3, 100000.5,
                   -0.0, 0.0, 5e-324, 1.7976931348623157e308}) {
    ExpectSameAsGeneral(v);
    ExpectSameAsGeneral(-v);
  }
}

TEST(ShortDecimalTest, TakesTheCommonValues) {
  const std::pair<double, const char*> cases[] = {
      {0.25, "0.25"}, {-0.05, "-0.05"}, {12.5, "12.5"}, {1234.0, "1234.0"}, {99999.0, "99999.0"},
      {0.1, "0.1"},   {45000.75, "45000.75"}, {1234567.8912, "1234567.8912"},
      {109951162.7775, "109951162.7775"}, {123456789012.5, "123456789012.5"}};
  for (const auto& [value, text] : cases) {
    std::string out;
    EXPECT_TRUE(AppendShortDecimal(value, out)) << text;
    EXPECT_EQ(out, text);
  }
}

}  // namespace
}  // namespace ds::wire

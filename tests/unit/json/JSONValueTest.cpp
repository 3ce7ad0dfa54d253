/*
 * Checks the JSON value tree and the number formatting beneath it. Short texts are parsed, or
 * nodes built directly, and two readings are compared: Value, which formats a number with the
 * current default settings, and ToString, which keeps the number's own text. Those defaults are
 * shared by the process, so tests that change them put them back, mostly through TSeparatorGuard.
 * The remaining tests cover integer ranges, lookup by name, the lifetime of borrowed pointers,
 * deep copies and the text of numbers built from C++ values.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <string>

#include "platform/json/JSON.h"
#include "platform/sys/Exceptions.h"
#include "platform/sys/FormatSettings.h"

namespace ds {
namespace {

// Runs a test body with a given decimal separator as the user's, restoring the old one.
class TSeparatorGuard {
 public:
  explicit TSeparatorGuard(char separator) : FOld(TFormatSettings::Default()) {
    TFormatSettings settings = FOld;
    settings.DecimalSeparator = separator;
    TFormatSettings::SetDefault(settings);
  }
  // Runs on an early return too, so a failed ASSERT does not leave the changed separator to later
  // tests.
  ~TSeparatorGuard() { TFormatSettings::SetDefault(FOld); }

 private:
  TFormatSettings FOld;
};

// One JSON text with the class name and the two readings expected of its parsed value.
struct TTextsCase {
  const char* Json;
  const char* ClassName;
  const char* Value;
  const char* ToString;
};

TEST(JSONValueTest, EveryKindHasItsTwoTexts) {
  // Set explicitly because the Value column is written with a point; under a comma default, 2.50
  // would read as 2,5.
  TSeparatorGuard point('.');
  // Value passes a number through a double and 15 significant digits, so the 20-digit
  // 12345678901234567890 becomes 1.23456789012346E19 while ToString returns all its digits.
  // Literals, objects and arrays have an empty Value.
  const TTextsCase cases[] = {
      {R"("abc")", "TJSONString", "abc", R"("abc")"},
      // Escapes are decoded once and never written back by ToString.
      {R"("a\"b\\c\nd\u00e9")", "TJSONString", "a\"b\\c\nd\xC3\xA9", "\"a\"b\\c\nd\xC3\xA9\""},
      {R"("")", "TJSONString", "", R"("")"},
      {"2.50", "TJSONNumber", "2.5", "2.50"},
      {"-0.0001", "TJSONNumber", "-0.0001", "-0.0001"},
      {"1E2", "TJSONNumber", "100", "1E2"},
      {"12345678901234567890", "TJSONNumber", "1.23456789012346E19", "12345678901234567890"},
      {"true", "TJSONTrue", "", "true"},
      {"false", "TJSONFalse", "", "false"},
      {"null", "TJSONNull", "", "null"},
      {R"( { "a" : 1 , "b" : [ true , null ] } )", "TJSONObject", "", R"({"a":1,"b":[true,null]})"},
      {"[]", "TJSONArray", "", "[]"},
      {"{}", "TJSONObject", "", "{}"},
      {R"([{"k\"ey":"v\\al"},[[]],-1.5e3])", "TJSONArray", "", R"([{"k"ey":"v\al"},[[]],-1.5e3])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Json);
    TJSONValuePtr value = TJSONObject::ParseJSONValue(c.Json);
    ASSERT_TRUE(value);
    EXPECT_STREQ(value->ClassName(), c.ClassName);
    EXPECT_EQ(value->Value(), c.Value);
    EXPECT_EQ(value->ToString(), c.ToString);
    EXPECT_EQ(value->Clone()->ToString(), c.ToString);
  }
}

TEST(JSONValueTest, NumberIsAKindOfString) {
  TJSONValuePtr value = TJSONObject::ParseJSONValue("2.50");
  // Code that must tell a number from a string has to ask for TJSONNumber, since a number answers
  // to both types. Text gives the characters as parsed, 2.50, where Value would shorten them.
  ASSERT_TRUE(value->Is<TJSONString>());
  EXPECT_EQ(value->As<TJSONString>()->Text(), "2.50");
  EXPECT_FALSE(TJSONObject::ParseJSONValue(R"("2.5")")->Is<TJSONNumber>());
}

struct TFloatCase {
  double Number;
  const char* Point;
  const char* Comma;
};

TEST(JSONValueTest, FloatToStrGeneralFormatWithEitherSeparator) {
  // The limit shows between two rows: 123456789012345 has 15 digits and stays plain, while
  // 1234567890123456 has 16, is rounded and switches to an exponent. The exponent carries no plus
  // sign or padding, and the separator appears only where there is a fraction.
  const TFloatCase cases[] = {
      {2.5, "2.5", "2,5"},
      {2.50, "2.5", "2,5"},
      {100000, "100000", "100000"},
      {1e20, "1E20", "1E20"},
      {1e-7, "1E-7", "1E-7"},
      {1.5e-7, "1.5E-7", "1,5E-7"},
      {0.0001, "0.0001", "0,0001"},
      {-2.5, "-2.5", "-2,5"},
      {-1e20, "-1E20", "-1E20"},
      {0, "0", "0"},
      {0.1 + 0.2, "0.3", "0,3"},  // at most 15 significant digits
      {123456789012345, "123456789012345", "123456789012345"},
      {1234567890123456, "1.23456789012346E15", "1,23456789012346E15"},
      {1.0 / 3, "0.333333333333333", "0,333333333333333"},
  };
  TFormatSettings point, comma;
  point.DecimalSeparator = '.';
  comma.DecimalSeparator = ',';
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Point);
    EXPECT_EQ(FloatToStr(c.Number, point), c.Point);
    EXPECT_EQ(FloatToStr(c.Number, comma), c.Comma);
  }
}

TEST(JSONValueTest, NumberValueUsesTheUsersSeparator) {
  TJSONValuePtr value = TJSONObject::ParseJSONValue(R"([2.50,-3,1e-7,"2.50"])");
  // This reference points into the tree that value owns, so value must outlive it.
  const auto& array = *value->As<TJSONArray>();
  {
    TSeparatorGuard comma(',');
    EXPECT_EQ(array.Get(0)->Value(), "2,5");
    EXPECT_EQ(array.Get(1)->Value(), "-3");
    EXPECT_EQ(array.Get(2)->Value(), "1E-7");
    EXPECT_EQ(array.Get(3)->Value(), "2.50");  // a string is never reformatted
    // The wire text never takes the user's separator.
    EXPECT_EQ(array.ToString(), R"([2.50,-3,1e-7,"2.50"])");
    EXPECT_EQ(TJSONNumber(2.5).ToString(), "2.5");
  }
  // The same node now reads 2.5 after reading 2,5 above, so the separator is applied when Value is
  // called and not when the text is parsed. The block ends the comma guard before this one starts.
  TSeparatorGuard point('.');
  EXPECT_EQ(array.Get(0)->Value(), "2.5");
}

TEST(JSONValueTest, AProcessLocaleWithACommaChangesOnlyValue) {
  // GUI toolkits switch the C library to the user's locale; the wire must not follow it.
  TFormatSettings german = TFormatSettings::FromLocale("de_DE.UTF-8");
  // Copied into a string because a later setlocale call may overwrite the storage behind the
  // returned pointer.
  std::string old = std::setlocale(LC_ALL, nullptr);
  // The C locale is switched only if the settings really have a comma, and a failed setlocale
  // changes nothing, so skipping here leaves nothing to restore.
  if (german.DecimalSeparator != ',' || !std::setlocale(LC_ALL, "de_DE.UTF-8"))
    GTEST_SKIP() << "no de_DE.UTF-8 locale";
  TFormatSettings saved = TFormatSettings::Default();
  TFormatSettings::SetDefault(german);
  TJSONValuePtr value = TJSONObject::ParseJSONValue("[2.50,1e400]");
  const auto& array = *value->As<TJSONArray>();
  // The results are collected first and compared after both settings are restored, so a failing
  // check cannot leave the process in the German locale.
  std::string texts[] = {array.Get(0)->Value(), array.ToString(), WriteJSON(array),
                         TJSONNumber(0.25).ToString(), array.Get(1)->Value()};
  double number = TJSONNumber::FromText("-0.125")->AsDouble();
  std::setlocale(LC_ALL, old.c_str());
  TFormatSettings::SetDefault(saved);
  EXPECT_EQ(texts[0], "2,5");
  EXPECT_EQ(texts[1], "[2.50,1e400]");
  EXPECT_EQ(texts[2], "[2.50,1e400]");
  EXPECT_EQ(texts[3], "0.25");
  EXPECT_EQ(texts[4], "INF");
  EXPECT_EQ(number, -0.125);
}

TEST(JSONValueTest, OutOfRangeNumbersKeepTheirTextAndReadAsLimits) {
  TSeparatorGuard point('.');
  // 1e400 lies above the largest double, about 1.8e308, and 1e-400 below the smallest positive
  // one, about 4.9e-324. Value therefore gives an infinity or zero, while ToString still has the
  // source text.
  TJSONValuePtr value = TJSONObject::ParseJSONValue("[1e400,-1e400,1e-400]");
  ASSERT_TRUE(value);
  const auto& array = *value->As<TJSONArray>();
  EXPECT_EQ(array.ToString(), "[1e400,-1e400,1e-400]");
  EXPECT_EQ(array.Get(0)->Value(), "INF");
  EXPECT_EQ(array.Get(1)->Value(), "-INF");
  EXPECT_EQ(array.Get(2)->Value(), "0");
}

TEST(JSONValueTest, NumberIntegerReadsCheckTheText) {
  EXPECT_EQ(TJSONNumber::FromText("42")->AsInt(), 42);
  EXPECT_EQ(TJSONNumber::FromText("-2147483648")->AsInt(), INT32_MIN);
  // This is 2^53 + 1, which a double cannot hold; a read by way of double would give
  // 9007199254740992.
  EXPECT_EQ(TJSONNumber::FromText("9007199254740993")->AsInt64(), 9007199254740993LL);
  EXPECT_DOUBLE_EQ(TJSONNumber::FromText("-2.5e1")->AsDouble(), -25);
  // 2147483648 is one past INT32_MAX. 1.0 and 1e2 are whole in value but refused, because an
  // integer read accepts neither a point nor an exponent in the text.
  for (const char* bad : {"2147483648", "1.0", "1e2", "x"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(TJSONNumber::FromText(bad)->AsInt(), EConvertError);
  }
  try {
    TJSONNumber::FromText("4.5")->AsInt();
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'4.5' is not a valid integer value");
  }
  EXPECT_THROW(TJSONNumber::FromText("abc")->AsDouble(), EConvertError);
}

TEST(JSONValueTest, ObjectKeepsPairsInOrderAndLooksUpTheFirstByName) {
  TJSONValuePtr value = TJSONObject::ParseJSONValue(R"({"b":1,"a":2,"b":3})");
  const auto& object = *value->As<TJSONObject>();
  ASSERT_EQ(object.Size(), 3);
  EXPECT_EQ(object.Get(0)->JsonString()->Value(), "b");
  EXPECT_EQ(object.Get(1)->JsonString()->Value(), "a");
  EXPECT_EQ(object.Get(2)->JsonValue()->ToString(), "3");
  // Both pairs named b are kept, and the lookup returns the first, 1, not the later 3. A missing
  // name or an index outside 0 to 2 gives a null pointer instead of an exception.
  EXPECT_EQ(object.GetValue("b")->ToString(), "1");
  EXPECT_EQ(object.GetValue("c"), nullptr);
  EXPECT_EQ(object.Get(3), nullptr);
  EXPECT_EQ(object.Get(-1), nullptr);
  EXPECT_EQ(object.ToString(), R"({"b":1,"a":2,"b":3})");
}

TEST(JSONValueTest, BorrowedValuesSurviveLaterAdditions) {
  TJSONObject object;
  object.AddPair("first", "1");
  TJSONValue* first = object.Get(0)->JsonValue();
  TJSONArray array;
  array.Add(std::make_unique<TJSONTrue>());
  TJSONValue* element = array.Get(0);
  // A hundred additions make it likely that the containers' storage grows; the nodes must keep
  // their addresses, since first and element are plain pointers into them.
  for (int i = 0; i < 100; ++i) {
    object.AddPair("k" + std::to_string(i), std::make_unique<TJSONNumber>(i));
    array.Add(std::make_unique<TJSONNull>());
  }
  EXPECT_EQ(first->Value(), "1");
  EXPECT_EQ(object.Get(0)->JsonValue(), first);
  EXPECT_EQ(element->ToString(), "true");
  EXPECT_EQ(array.Get(-1), nullptr);
  // One element plus a hundred makes 101, so the last valid index is 100.
  EXPECT_EQ(array.Get(101), nullptr);
}

TEST(JSONValueTest, CloneIsDeep) {
  TJSONValuePtr original = TJSONObject::ParseJSONValue(R"({"a":[1,{"b":"c"}]})");
  TJSONValuePtr copy = original->Clone();
  // The original is changed at the top level and inside the nested array, so a copy that shared
  // either level would show it.
  original->As<TJSONObject>()->AddPair("z", "added");
  original->As<TJSONObject>()->GetValue("a")->As<TJSONArray>()->Add(std::make_unique<TJSONFalse>());
  EXPECT_EQ(copy->ToString(), R"({"a":[1,{"b":"c"}]})");
}

TEST(JSONValueTest, BuiltNumbersTakeTheShortestRoundTripText) {
  EXPECT_EQ(TJSONNumber(0.1).ToString(), "0.1");
  EXPECT_EQ(TJSONNumber(2.5).ToString(), "2.5");
  EXPECT_EQ(TJSONNumber(1e20).ToString(), "1e+20");
  // All 17 digits are needed to get the same double back, whereas FloatToStr stops at 15 and gives
  // 0.3. The exponent form differs as well: 1e+20 here, 1E20 there.
  EXPECT_EQ(TJSONNumber(0.1 + 0.2).ToString(), "0.30000000000000004");
  EXPECT_EQ(TJSONNumber(INT64_MIN).ToString(), "-9223372036854775808");
  EXPECT_EQ(TJSONNumber(int32_t{-7}).ToString(), "-7");
  // JSON has no text for infinity or NaN, so the constructor itself throws. Parsing 1e400 is
  // different: that number has a valid text to keep.
  EXPECT_THROW(TJSONNumber(std::numeric_limits<double>::infinity()), EConvertError);
  EXPECT_THROW(TJSONNumber(std::numeric_limits<double>::quiet_NaN()), EConvertError);
}

}  // namespace
}  // namespace ds

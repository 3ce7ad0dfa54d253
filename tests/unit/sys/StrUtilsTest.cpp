/*
 * Checks the small string helpers and the exception base they rely on: trimming, strict integer
 * parsing, ASCII-only case folding, placeholder filling, and the class name and message an
 * exception carries.
 */
#include <gtest/gtest.h>

#include "platform/sys/Exceptions.h"
#include "platform/sys/StrUtils.h"

using namespace ds;

TEST(Trim, RemovesBlanksAndControlCharactersOnly) {
  // Bytes above 0x7F must stay even where char is signed and they compare below a blank; 0x7F
  // itself is kept too.
  struct Case { const char* in; const char* out; } cases[] = {
      {"", ""}, {"   ", ""}, {"\t\r\n\x01", ""}, {" a b ", "a b"},
      {"\x1f" "x" "\x7f", "x\x7f"}, {"\xc3\xa9 ", "\xc3\xa9"},
  };
  for (auto& c : cases) EXPECT_EQ(Trim(c.in), c.out) << c.in;
}

TEST(StrToInt, AcceptsWholeNumbersAndRejectsTheRest) {
  EXPECT_EQ(StrToInt("211"), 211);
  EXPECT_EQ(StrToInt("-7"), -7);
  EXPECT_EQ(StrToInt("+7"), 7);
  EXPECT_EQ(StrToInt("2147483647"), 2147483647);
  // 2147483648 is one past the largest 32-bit int and must be refused, not wrapped.
  for (const char* bad : {"abc", "", "12a", "1.5", "2147483648", "0x10", "--1", "+-5", "+"}) {
    try {
      StrToInt(bad);
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), std::string("'") + bad + "' is not a valid integer value");
    }
  }
}

TEST(SameText, IgnoresOnlyAsciiLetterCase) {
  EXPECT_TRUE(SameText("DEPT_NO", "dept_no"));
  EXPECT_TRUE(SameText("", ""));
  EXPECT_FALSE(SameText("DEPT_NO", "DEPT_N"));
  // The last bytes, 0xA9 and 0x89, differ by 0x20 just as ASCII cases do.
  EXPECT_FALSE(SameText("\xc3\xa9", "\xc3\x89"));  // é and É differ outside ASCII
  EXPECT_FALSE(SameText("[", "{"));                 // 0x5B vs 0x7B are not letters
}

TEST(FormatS, FillsPlaceholdersInOrder) {
  EXPECT_EQ(FormatS("%s ==>> \"%s\"", {"a", "b"}), "a ==>> \"b\"");
  EXPECT_EQ(FormatS("Update Error - %s", {"CDSJobs"}), "Update Error - CDSJobs");
  // A placeholder without an argument stays in the text.
  EXPECT_EQ(FormatS("%s and %s", {"one"}), "one and %s");
}

TEST(Exceptions, CarryClassNameAndMessage) {
  try {
    throw EInvalidOperation("Connection cannot be nil.  Make sure the connection has been opened.");
  } catch (const Exception& e) {
    // Caught through the base class, the exception still names its own class.
    EXPECT_STREQ(e.ClassName(), "EInvalidOperation");
    EXPECT_EQ(e.Message(), "Connection cannot be nil.  Make sure the connection has been opened.");
  }
}

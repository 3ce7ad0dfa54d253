/*
 * Checks the conversion between Windows-1252 bytes and UTF-8 in both directions, and the questions
 * a caller can ask first: whether a text is well-formed UTF-8 and whether the code page can hold
 * it. Loss is part of the contract, since text without a counterpart becomes a question mark
 * instead of raising an error.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/sys/AnsiCodePage.h"

namespace ds {
namespace {

TEST(AnsiCodePage, DecodesAndEncodesWindows1252) {
  struct TCase {
    const char* Ansi;
    const char* Utf8;
  };
  const TCase cases[] = {
      {"Sales", "Sales"},
      {"\x80", "\xE2\x82\xAC"},            // euro sign
      {"\x8A\x9F", "\xC5\xA0\xC5\xB8"},    // S caron, Y diaeresis
      {"\xE9t\xE9", "\xC3\xA9t\xC3\xA9"},  // Latin-1 range
      {"\xA0\xFF", "\xC2\xA0\xC3\xBF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Utf8);
    EXPECT_EQ(AnsiToUtf8(c.Ansi), c.Utf8);
    EXPECT_EQ(Utf8ToAnsi(c.Utf8), c.Ansi);
  }
}

TEST(AnsiCodePage, EveryAssignedByteSurvivesTheRoundTrip) {
  for (int b = 1; b < 256; ++b) {
    // Windows-1252 assigns no character to these five bytes. 0x81, for one, reads as U+FFFD, which
    // is written back as a question mark, so the byte would not return.
    if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) continue;
    std::string ansi(1, static_cast<char>(b));
    EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(ansi)), ansi) << "byte " << b;
  }
}

TEST(AnsiCodePage, WhatTheCodePageLacksBecomesAQuestionMark) {
  EXPECT_EQ(AnsiToUtf8("\x81"), "\xEF\xBF\xBD");
  // One question mark replaces a whole character, here three bytes. The literal is split because
  // the hex escape would otherwise swallow the "a" as one more digit.
  EXPECT_EQ(Utf8ToAnsi("\xE6\x97\xA5" "a"), "?a");               // a CJK character
  EXPECT_EQ(Utf8ToAnsi("\xF0\x9F\x98\x80"), "?");                // outside the BMP
  EXPECT_EQ(Utf8ToAnsi("\xC3"), "?");                           // cut sequence
  EXPECT_EQ(Utf8ToAnsi("\xC0\xAF"), "?");                       // overlong form
  EXPECT_EQ(Utf8ToAnsi("\xED\xA0\x80" "b"), "?b");              // a lone surrogate
}

TEST(AnsiCodePage, TellsWellFormedUtf8FromMalformed) {
  // F4 90 80 80 would encode U+110000, one past the last code point.
  const std::pair<const char*, bool> cases[] = {
      {"", true}, {"plain", true}, {"\xE2\x82\xAC", true}, {"\xF0\x9F\x98\x80", true},
      {"\x80", false}, {"\xC3", false}, {"\xC0\xAF", false}, {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false}, {"a\xFF" "b", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(IsValidUtf8(text), valid) << text;
}

TEST(AnsiCodePage, TellsTextItCanHoldFromTextItCannot) {
  struct TCase {
    const char* Utf8;
    bool Fits;
    const char* RoundTrip;
  };
  // A question mark already in the text is no sign of loss, so "Nightly backup?" fits.
  const TCase cases[] = {
      {"", true, ""},
      {"Nightly backup?", true, "Nightly backup?"},
      {"\xE2\x82\xAC \xC5\xA0 \xC3\xA9", true, "\xE2\x82\xAC \xC5\xA0 \xC3\xA9"},  // euro, S caron, e acute
      {"Tokyo \xE6\x97\xA5\xE6\x9C\xAC", false, "Tokyo ??"},
      {"\xF0\x9F\x98\x80", false, "?"},
      {"\xEF\xBF\xBD", false, "?"},  // U+FFFD, what an unassigned byte reads as
      {"a\xC3", false, "a?"},          // malformed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Utf8);
    EXPECT_EQ(FitsAnsiCodePage(c.Utf8), c.Fits);
    EXPECT_EQ(AnsiRoundTrip(c.Utf8), c.RoundTrip);
  }
}

}  // namespace
}  // namespace ds

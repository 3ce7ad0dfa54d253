#include <gtest/gtest.h>

#include <string>

#include "platform/json/JSON.h"
#include "platform/json/JSONEvents.h"

namespace ds {
namespace {

using std::string_literals::operator""s;

bool Accepted(std::string_view text) { return TJSONObject::ParseJSONValue(text) != nullptr; }

TEST(JSONParseTest, RejectsWhatIsNotExactlyOneValue) {
  const std::string cases[] = {
      "", " ", "[1,]", "[1 2]", "{\"a\" 1}", "{\"a\":1,}", "{1:2}", "[1]x", "1 2", "[1]]",
      "tru", "nul", "True", "'a'", "01", "-", "1.", ".5", "1e", "1e+", "+1", "NaN", "Infinity",
      "\"\t\"",           // raw control character in a string
      "\"\\x\"",          // unknown escape
      "\"\\u12\"",        // short escape
      "\"abc",            // unterminated
      "[1]\0"s, "\0[1]"s, "[\"a\0b\"]"s,  // zero bytes anywhere
      "[1e400]\0"s, "[1e400,\"\0\"]"s,    // also after a number beyond the double range
      "\xEF\xBB\xBF{}",   // byte order mark
      "/* c */ 1",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Accepted(text));
  }
}

TEST(JSONParseTest, EveryTruncationOfAValidTextIsRejected) {
  const std::string text =
      R"({"type":"Customer.TCustomer","id":12,"fields":{"FName":"J\u00e9r\"\\","FAge":-3.5e+2,)"
      R"("ok":[true,false,null,{}]}})";
  ASSERT_TRUE(Accepted(text));
  for (size_t length = 0; length < text.size(); ++length) {
    SCOPED_TRACE(length);
    std::string prefix = text.substr(0, length);
    // The buffer holds only the prefix, so a read beyond it is caught by the sanitizer.
    std::unique_ptr<char[]> exact(new char[length]);
    std::copy(prefix.begin(), prefix.end(), exact.get());
    EXPECT_FALSE(Accepted(std::string_view(exact.get(), length)));
  }
}

TEST(JSONParseTest, InvalidUtf8AndLoneSurrogatesAreRejected) {
  const std::string cases[] = {
      "\"\xFF\"",                 // never valid
      "\"\xC3\"",                 // truncated sequence
      "\"\xC0\xAF\"",             // overlong
      "\"\xE0\x80\xAF\"",         // overlong, three bytes
      "\"\xED\xA0\x80\"",         // raw encoded surrogate
      "\"\xF4\x90\x80\x80\"",     // beyond U+10FFFF
      "\"\x80\"",                 // lone continuation byte
      "\"\xF0\x8F\xBF\xBF\"",     // overlong, four bytes
      "\"\xF5\x80\x80\x80\"",     // lead byte past U+10FFFF
      "\"\xE2\x82\"",             // three-byte form cut short
      "\"" + std::string(16, 'a') + "\xFF\"",       // after a long ASCII run
      "\"" + std::string(13, 'a') + "\xE2\x82\"",  // cut short at the very end
      "{\"\xFF\":1}",             // in a key
      R"("\uD800")", R"("\uDBFF x")", R"("\uDC00")", R"("\uDFFF")", R"("\uDD1E\uD834")",
      R"("\uD800\u0041")", R"({"\uDC00":1})",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Accepted(text));
  }
  // A proper pair and plain non-ASCII text are fine.
  TJSONValuePtr pair = TJSONObject::ParseJSONValue(R"("\uD834\uDD1E")");
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->Value(), "\xF0\x9D\x84\x9E");
  // The edges of each form are valid.
  for (const char* valid : {"\"\xC2\x80 \xDF\xBF\"", "\"\xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBF\"",
                            "\"\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF\"", "\"\xE2\x82\xAC \xF0\x9F\x98\x80\"",
                            "{\"\xC3\xA9t\xC3\xA9\":\"0123456789\xC3\xA9\"}"}) {
    SCOPED_TRACE(valid);
    EXPECT_TRUE(Accepted(valid));
  }
}

TEST(JSONParseTest, NestingIsRefusedPastTheLimitWithoutRecursion) {
  const int limit = TJSONObject::kMaxDepth;
  auto nested = [](int depth, const char* open, const char* inner, const char* close) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    text += inner;
    for (int i = 0; i < depth; ++i) text += close;
    return text;
  };
  EXPECT_TRUE(Accepted(nested(limit, "[", "", "]")));
  EXPECT_FALSE(Accepted(nested(limit + 1, "[", "", "]")));
  EXPECT_TRUE(Accepted("[" + nested(limit - 1, "{\"a\":", "1", "}") + "]"));
  EXPECT_FALSE(Accepted("[" + nested(limit, "{\"a\":", "1", "}") + "]"));
  // Far past the limit, and unbalanced: refused promptly.
  EXPECT_FALSE(Accepted(nested(200000, "[", "", "]")));
  EXPECT_FALSE(Accepted(std::string(200000, '[')));
}

TEST(JSONParseTest, HugeNumbersAreValidAndKeepTheirText) {
  const std::string cases[] = {
      "1" + std::string(400, '0'),
      "-" + std::string(1, '9') + std::string(5000, '9') + ".5e-3",
      "1e99999",
      "1.5E+2147483648",
      "0." + std::string(1000, '0') + "1",
      "1e-99999",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text.substr(0, 20));
    TJSONValuePtr value = TJSONObject::ParseJSONValue("[" + text + ",\"1e999\"," + text + "]");
    ASSERT_TRUE(value);
    const auto& array = *value->As<TJSONArray>();
    EXPECT_EQ(array.Get(0)->ToString(), text);
    EXPECT_EQ(array.Get(1)->Value(), "1e999");  // strings are left alone
    EXPECT_EQ(array.Get(2)->ToString(), text);
  }
  // The same huge number next to an invalid one is still refused.
  EXPECT_FALSE(Accepted("[1e99999,01]"));
  EXPECT_FALSE(Accepted("[1e99999,1.]"));
  EXPECT_FALSE(Accepted("[1e99999]x"));
  EXPECT_FALSE(Accepted("[\"1e99999, 2]"));
}

// Names and values are read back exactly, at every depth, also when escapes shrink the text
// they were unescaped from and when huge numbers make the parser take its second route.
TEST(JSONParseTest, MemberNamesAndValuesAreExactAtEveryDepth) {
  for (const std::string number : {"7", "1e99999"}) {
    SCOPED_TRACE(number);
    const std::string text = R"({"a\u00e9\"b":{"inner name longer than sixteen":[{"x":"v\n"},)" + number +
                             R"(],"":"e"},"a\u00e9\"b":"second","last":null})";
    TJSONValuePtr value = TJSONObject::ParseJSONValue(text);
    ASSERT_TRUE(value);
    const auto& root = *value->As<TJSONObject>();
    ASSERT_EQ(root.Size(), 3);
    EXPECT_EQ(root.Get(0)->JsonString()->Text(), "a\xC3\xA9\"b");
    EXPECT_EQ(root.Get(1)->JsonString()->Text(), "a\xC3\xA9\"b");  // a repeated name stays
    EXPECT_EQ(root.Get(1)->JsonValue()->Value(), "second");
    EXPECT_EQ(root.Get(2)->JsonString()->Text(), "last");
    EXPECT_TRUE(root.Get(2)->JsonValue()->Is<TJSONNull>());
    const auto& inner = *root.Get(0)->JsonValue()->As<TJSONObject>();
    ASSERT_EQ(inner.Size(), 2);
    EXPECT_EQ(inner.Get(0)->JsonString()->Text(), "inner name longer than sixteen");
    EXPECT_EQ(inner.Get(1)->JsonString()->Text(), "");
    EXPECT_EQ(inner.Get(1)->JsonValue()->Value(), "e");
    const auto& list = *inner.Get(0)->JsonValue()->As<TJSONArray>();
    ASSERT_EQ(list.Size(), 2);
    EXPECT_EQ(list.Get(0)->As<TJSONObject>()->GetValue("x")->Value(), "v\n");
    EXPECT_EQ(list.Get(1)->ToString(), number);
  }
}

TEST(JSONParseTest, AnyBytesNeverCrash) {
  // Pseudo-random mutations of a valid text: whatever comes back must be self-consistent.
  const std::string seed = R"({"a":[1,-2.5e3,"x\u00e9\n",true,false,null,{"b":{}}],"c":"\uD834\uDD1E"})";
  uint32_t state = 12345;
  auto next = [&state] { return state = state * 1664525u + 1013904223u; };
  for (int round = 0; round < 3000; ++round) {
    std::string text = seed;
    for (int k = 0; k < 1 + static_cast<int>(next() % 4); ++k)
      text[next() % text.size()] = static_cast<char>(next() >> 24);
    TJSONValuePtr value = TJSONObject::ParseJSONValue(text);
    if (value) {
      TJSONValuePtr again = TJSONObject::ParseJSONValue(WriteJSON(*value));
      ASSERT_TRUE(again) << text;
      EXPECT_EQ(again->ToString(), value->ToString());
    }
  }
}

// Writes the events it gets as compact text, so what a reader passed on can be compared.
class TEventText : public TJSONEvents {
 public:
  std::string Text;
  int Restarts = 0;
  bool Null() override { return Put("null"); }
  bool Bool(bool value) override { return Put(value ? "true" : "false"); }
  bool Number(std::string_view text) override { return Put(text); }
  bool String(std::string_view text) override { return Put("\"" + std::string(text) + "\""); }
  bool StartObject() override { return Put("{"); }
  bool Key(std::string_view name) override { return Put("\"" + std::string(name) + "\":"); }
  bool EndObject(size_t n) override { return Put("}" + std::to_string(n)); }
  bool StartArray() override { return Put("["); }
  bool EndArray(size_t n) override { return Put("]" + std::to_string(n)); }
  void Restart() override {
    Text.clear();
    ++Restarts;
  }

 private:
  bool Put(std::string_view part) {
    const bool closing = part[0] == ']' || part[0] == '}';
    if (!Text.empty() && !closing && Text.back() != '[' && Text.back() != '{' && Text.back() != ':') Text += ' ';
    Text += part;
    return true;
  }
};

TEST(JSONEventsTest, PassesEveryPartOnInTextOrderNumbersOfAnySizeIncluded) {
  struct Case {
    const char* Json;
    const char* Events;
    int Restarts;
  };
  const Case cases[] = {
      {R"( {"a" : [1, -2.50e3, "x\u00e9\n"], "b":{}} )", "{\"a\":[1 -2.50e3 \"x\xC3\xA9\n\"]3 \"b\":{}0}2", 0},
      // Beyond the double range: read again with the numbers' own texts.
      {R"([1e400, "1e400", 2])", "[1e400 \"1e400\" 2]3", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Json);
    TEventText events;
    ASSERT_TRUE(ReadJSONEvents(c.Json, events));
    EXPECT_EQ(events.Text, c.Events);
    EXPECT_EQ(events.Restarts, c.Restarts);
  }
  TEventText events;
  for (std::string bad : {"[1,]"s, "\"\\udc00\""s, std::string(513, '[') + std::string(513, ']'), "[1]\0"s, ""s})
    EXPECT_FALSE(ReadJSONEvents(bad, events)) << bad;
  EXPECT_TRUE(IsValidJSONText(std::string(512, '[') + std::string(512, ']')));
}

// Stops the read at the event that brings its text to the given length.
class TStopAt : public TEventText {
 public:
  explicit TStopAt(size_t length) : FLength(length) {}
  bool Key(std::string_view name) override { return TEventText::Key(name) && Text.size() < FLength; }
  bool Number(std::string_view text) override { return TEventText::Number(text) && Text.size() < FLength; }

 private:
  size_t FLength;
};

TEST(JSONEventsTest, EscapesBlanksNestingAndUnicodeReadAsTheyAreWrittenAndAStopEndsTheRead) {
  std::string deep = std::string(40, '[') + "\"x\"", deepEvents = deep;
  for (int i = 0; i < 40; ++i) {
    deep += "]";
    deepEvents += "]1";
  }
  struct Case {
    std::string Json, Events;
  };
  const Case cases[] = {
      {R"({"k\"ey":"a\\b\/\u00e9\u20ac\u0041\t","\u00fc":"\u00e9x"})",
       "{\"k\"ey\":\"a\\b/\xC3\xA9\xE2\x82\xAC" "A\t\" \"\xC3\xBC\":\"\xC3\xA9x\"}2"},
      {"[\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\", \"\\u0000\"]",
       "[\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\" \"" + "\0"s + "\"]2"},
      {R"(["\ud83d\ude00"])", "[\"\xF0\x9F\x98\x80\"]1"},
      {" \r\n\t[ 1 , { \"a\" : null } , true , false , -0.5E-7 , 12345678901234567890123 ] \n",
       "[1 {\"a\":null}1 true false -0.5E-7 12345678901234567890123]6"},
      {deep, deepEvents},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Json);
    TEventText events;
    ASSERT_TRUE(ReadJSONEvents(c.Json, events));
    EXPECT_EQ(events.Text, c.Events);
  }
  TEventText events;
  for (std::string bad : {"[\"a\tb\"]"s, "\"\xC3(\""s, "\"\\ud800x\""s, "[01]"s, "[1.]"s, "[-]"s, "[1e]"s,
                          "[tru]"s, "[1] x"s, "{\"a\" 1}"s, "{\"a\":1,}"s, "\"\\q\""s})
    EXPECT_FALSE(ReadJSONEvents(bad, events)) << bad;

  TStopAt stop(std::string("{\"a\":[1 2").size());
  EXPECT_FALSE(ReadJSONEvents(R"({"a":[1,2,3],"b":4})", stop));
  EXPECT_EQ(stop.Text, "{\"a\":[1 2");
}

}  // namespace
}  // namespace ds

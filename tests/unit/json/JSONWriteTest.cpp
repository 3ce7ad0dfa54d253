/*
 * Builds value trees and checks the two ways of turning them into text: WriteJSON, whose output
 * must parse again, and ToString, which leaves strings unescaped. Content that has no valid JSON
 * form can still be put into a tree; it is refused with EConvertError only when WriteJSON runs.
 */
#include <gtest/gtest.h>

#include "platform/json/JSON.h"
#include "platform/sys/Exceptions.h"

namespace ds {
namespace {

TEST(JSONWriteTest, EscapesWhatToStringLeavesRaw) {
  TJSONObject object;
  object.AddPair("k\"ey", "q\" b\\ n\n t\t c\x01 \xC3\xA9 /");
  object.AddPair("n", TJSONNumber::FromText("2.50"));
  auto array = std::make_unique<TJSONArray>();
  array->Add(std::make_unique<TJSONTrue>()).Add(std::make_unique<TJSONFalse>()).Add(std::make_unique<TJSONNull>());
  array->Add(std::make_unique<TJSONObject>());
  object.AddPair("a", std::move(array));
  EXPECT_EQ(WriteJSON(object),
            R"({"k\"ey":"q\" b\\ n\n t\t c\u0001 )" "\xC3\xA9" R"( /","n":2.50,"a":[true,false,null,{}]})");
  EXPECT_EQ(object.ToString(), "{\"k\"ey\":\"q\" b\\ n\n t\t c\x01 \xC3\xA9 /\",\"n\":2.50,\"a\":[true,false,null,{}]}");
}

TEST(JSONWriteTest, ParsingTheWrittenTextGivesTheSameValue) {
  const char* cases[] = {
      R"({"a":"\u0000\u001f\"\\\/\b\f\n\r\t","b":[1e400,-0,0.5E-3],"c":{"":{"x":null}}})",
      R"("\uD834\uDD1E \u2028")",
      R"([[[[]]],{},"",-1])",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    TJSONValuePtr value = TJSONObject::ParseJSONValue(text);
    ASSERT_TRUE(value);
    TJSONValuePtr again = TJSONObject::ParseJSONValue(WriteJSON(*value));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->ToString(), value->ToString());
    EXPECT_EQ(WriteJSON(*again), WriteJSON(*value));
  }
}

TEST(JSONWriteTest, RefusesWhatCannotGoOnTheWire) {
  EXPECT_THROW(WriteJSON(TJSONString("bad \xFF byte")), EConvertError);
  TJSONObject badKey;
  badKey.AddPair("\xC3", "v");
  EXPECT_THROW(WriteJSON(badKey), EConvertError);
  TJSONArray badNumber;
  // FromText takes the comma without raising, so the number is checked at writing.
  badNumber.Add(TJSONNumber::FromText("1,5"));
  EXPECT_THROW(WriteJSON(badNumber), EConvertError);
}

}  // namespace
}  // namespace ds

// json values embedded in a message as they are ("j") against the same values sent as a
// string holding their text: the same text arrives, and what is refused is refused alike.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/wire/MessageCodec.h"
#include "platform/wire/RowEncoder.h"
#include "platform/wire/WireErrors.h"
#include "platform/wire/WireLimits.h"

using namespace ds;
using namespace ds::wire;

namespace {

std::string Call(const std::string& jsonMember) {
  return R"({"op":"execute","cmd":1,"args":[{"o":0,"t":"wstring","v":"DSPJob"},{"o":1,"t":"json",)" + jsonMember +
         R"(},{"o":2,"t":"int32","v":-1}]})";
}
std::string AsString(const std::string& text) {
  std::string quoted;
  AppendJSONString(text, quoted);
  return Call("\"v\":" + quoted);
}
std::string Embedded(const std::string& text) { return Call("\"j\":" + text); }

// The text of the json argument, or the error the message was refused with.
std::string Outcome(const std::string& message) {
  try {
    const TExecuteMsg call = std::get<TExecuteMsg>(DecodeMessage(message));
    EXPECT_EQ(call.Args.size(), 3u);
    EXPECT_EQ(call.Args[2].Value.AsInt32(), -1);  // the envelope goes on after the value
    return "text " + std::string(call.Args.at(1).Value.AsJSONText());
  } catch (const EWireProtocolError& e) {
    return std::string("refused: ") + e.what();
  }
}

std::string Nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(EmbeddedJSONTest, BothFormsGiveTheSameTextOrTheSameRefusal) {
  const std::vector<std::string> texts = {
      // accepted: exact number texts, nulls, escapes, blanks inside, depth at the bound
      R"({"Changes":[{"UpdateKind":"ukModify","Old":{"ID":1,"AMOUNT":2.50},"New":{"AMOUNT":-0.0}}]})",
      "null", "true", "-0", "5e-324", "1E+2", "\"\"", "[]", "{}",
      R"("quote \" back \\ slash \/ \b\f\n\r\t \u0000 \u00e9 \ud83d\ude00")",
      "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"",
      R"({ "a" : [ 1 , 2 ] , "b" : { } })",
      "123456789012345678901234567890", "1e400", R"([1e400,{"x":-1E-400}])", "1" + std::string(400, '0'),
      Nested(kMaxJSONDepth), "{\"a\":" + Nested(kMaxJSONDepth - 1) + "}",
      // refused: too deep, not JSON, no UTF-8, a lone surrogate
      Nested(kMaxJSONDepth + 1), "[1,]", R"({"a" 1})", "[tru]", "01", "truefalse", "1-2", "nul", "-", "0x10", "[1e400,]", "{\"a\":1e400 x}",
      R"("\udc00")", R"("\ud800")", "\"\xC3\x28\"", "[\"ok\",\"\xED\xA0\x80\"]", "\"\x01\"", "[\"a\\x\"]"};
  for (const std::string& text : texts) {
    ASSERT_TRUE(ScanJSONText(text, kMaxJSONDepth + 10).StandsAlone) << text;
    EXPECT_EQ(Outcome(Embedded(text)), Outcome(AsString(text))) << text;
  }
  EXPECT_EQ(Outcome(Embedded("1e400")), "text 1e400");
  EXPECT_EQ(Outcome(Embedded(Nested(kMaxJSONDepth + 1))), "refused: Bad message: JSON value nested too deep");
  EXPECT_EQ(Outcome(Embedded("[1,]")), "refused: Bad message: JSON value text is not valid JSON");
  // The text "null" is the JSON value null; "v":null stays a null value.
  EXPECT_FALSE(std::get<TExecuteMsg>(DecodeMessage(Embedded("null"))).Args[1].Value.IsNull());
  EXPECT_TRUE(std::get<TExecuteMsg>(DecodeMessage(Call("\"v\":null"))).Args[1].Value.IsNull());
}

TEST(EmbeddedJSONTest, OnlyTheJSONValuesOfACallOrResultAreEmbedded) {
  // "j" beside a value of another type, or beside "v", is an error.
  EXPECT_THROW(DecodeMessage(R"({"op":"execute","cmd":1,"args":[{"o":0,"t":"int32","j":5}]})"), EWireProtocolError);
  EXPECT_THROW(DecodeMessage(Call(R"("v":"[1]","j":[1])")), EWireProtocolError);
  // Results embed them too; elsewhere "j" is an unknown member of the envelope, with the
  // envelope's bound on nesting.
  const auto result = std::get<TResultMsg>(DecodeMessage(R"({"op":"result","cmd":2,"values":[{"o":0,"t":"json","j":{"a":2.50}}]})"));
  EXPECT_EQ(result.Values.at(0).Value.AsJSONText(), R"({"a":2.50})");
  EXPECT_NO_THROW(DecodeMessage(R"({"op":"fetch","reader":3,"j":[1]})"));
  EXPECT_THROW(DecodeMessage(R"({"op":"fetch","reader":3,"j":)" + Nested(20) + "}"), EWireProtocolError);
  EXPECT_THROW(DecodeMessage(R"({"op":"execute","cmd":1,"args":[{"o":0,"t":"json","v":"[1]","x":{"j":)" + Nested(20) + "}}]}"),
               EWireProtocolError);
}

TEST(EmbeddedJSONTest, ACallEmbedsItsJSONValuesOnlyWhenTheyStandAlone) {
  auto encode = [](const TWireValue& value, TJSONForm form) {
    std::string out;
    EncodeMessage(TExecuteMsg{4, {{1, value}}}, out, form);
    return out;
  };
  const std::string delta = R"({"Changes":[{"a":"q\"","b":2.50}]})";
  const std::string head = R"({"op":"execute","cmd":4,"args":[{"o":1,"t":"json",)";
  EXPECT_EQ(encode(TWireValue::WrittenJSONText(delta, true), TJSONForm::Embedded), head + "\"j\":" + delta + "}]}");
  EXPECT_EQ(encode(TWireValue::JSON(TJSONObject::ParseJSONValue(delta)), TJSONForm::Embedded),
            head + "\"j\":" + delta + "}]}");
  // Text not known to stand alone, nulls, and the string form go as "v".
  EXPECT_EQ(encode(TWireValue::WrittenJSONText(delta, false), TJSONForm::Embedded),
            encode(TWireValue::WrittenJSONText(delta, true), TJSONForm::String));
  EXPECT_EQ(encode(TWireValue::Null(TDataType::JSONValue), TJSONForm::Embedded), head + "\"v\":null}]}");
  for (const auto& value : {TWireValue::WrittenJSONText(delta, true), TWireValue::JSON(TJSONObject::ParseJSONValue("[1]"))})
    EXPECT_EQ(std::get<TExecuteMsg>(DecodeMessage(encode(value, TJSONForm::Embedded))).Args[0].Value,
              std::get<TExecuteMsg>(DecodeMessage(encode(value, TJSONForm::String))).Args[0].Value);

  // Only a server that says so is sent them.
  EXPECT_FALSE(std::get<TAuthDoneMsg>(DecodeMessage(R"({"op":"auth-done","scram":"v=c2ln"})")).EmbeddedJSON);
  std::string done;
  EncodeMessage(TAuthDoneMsg{"v=c2ln", kMaxFrameSize, true}, done);
  EXPECT_TRUE(std::get<TAuthDoneMsg>(DecodeMessage(done)).EmbeddedJSON);
}

// A call written with its long texts left out is, with them put back, the call written whole.
TEST(EmbeddedJSONTest, ACallWrittenWithoutItsLongTextsIsTheCallWithThemPutBack) {
  const std::string longText = "[\"" + std::string(300, 'x') + "\"]", shortText = "[1,2]";
  // The views left out point into the message's values: it must outlive them.
  const TMessage call = TExecuteMsg{4,
                                    {{0, TWireValue::WrittenJSONText(longText, true)},
                                     {1, TWireValue::WrittenJSONText(shortText, true)},
                                     {2, TWireValue::WrittenJSONText(longText, false)},  // goes as a string
                                     {3, TWireValue::WrittenJSONText("{\"k\":" + longText + "}", true)}}};
  for (const TJSONForm form : {TJSONForm::Embedded, TJSONForm::String}) {
    std::string whole, out = "head";
    EncodeMessage(call, whole, form);
    std::vector<TOutsideText> outside;
    EncodeMessageLeavingOut(call, out, form, 100, outside);
    EXPECT_EQ(outside.size(), form == TJSONForm::Embedded ? 2u : 0u);
    for (size_t i = outside.size(); i-- > 0;) {
      EXPECT_GE(outside[i].Text.size(), 100u);
      out.insert(outside[i].At, outside[i].Text);
    }
    EXPECT_EQ(out, "head" + whole);
  }
  // A call that cannot be written leaves nothing out and nothing behind.
  std::vector<TOutsideText> outside;
  std::string out;
  const TMessage bad = TExecuteMsg{4, {{0, TWireValue::WrittenJSONText(longText, true)}, {1, TWireValue::Double(NAN)}}};
  EXPECT_THROW(EncodeMessageLeavingOut(bad, out, TJSONForm::Embedded, 100, outside), EWireProtocolError);
  EXPECT_TRUE(outside.empty());
  EXPECT_TRUE(out.empty());
}

TEST(EmbeddedJSONTest, ALargeEmbeddedValueStaysInTheMemoryOfItsMessage) {
  const std::string big = "[\"" + std::string(100000, 'x') + "\"]";
  auto message = std::make_shared<std::string>(Embedded(big));
  const std::weak_ptr<std::string> watch = message;
  auto inMessage = [](std::string_view text, const std::string& m) {
    return text.data() >= m.data() && text.data() + text.size() <= m.data() + m.size();
  };
  std::optional<TWireValue> value = std::get<TExecuteMsg>(DecodeMessage(*message, message)).Args[1].Value;
  EXPECT_EQ(value->AsJSONText(), big);
  EXPECT_TRUE(inMessage(value->AsJSONText(), *message));
  const TWireValue copy = *value;  // copies share it
  message.reset();
  value.reset();
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(copy.AsJSON().ToString(), big);
  // A small value, most of a message or not, is copied and lets its message go.
  const auto small = std::make_shared<std::string>(Call("\"j\":[1],\"x\":\"" + std::string(1000, 'p') + "\""));
  const TWireValue alone = std::get<TExecuteMsg>(DecodeMessage(*small, small)).Args[1].Value;
  EXPECT_EQ(alone.AsJSONText(), "[1]");
  EXPECT_FALSE(inMessage(alone.AsJSONText(), *small));
  EXPECT_EQ(small.use_count(), 1);
}

TEST(EmbeddedJSONTest, TextStandsAloneOnlyAsExactlyOneValue) {
  struct TCase {
    std::string Text;
    bool StandsAlone;
  };
  const std::vector<TCase> cases = {
      {R"({"a":[1,{"b":"}"}]})", true}, {"[]", true}, {R"("a \" b")", true}, {"12.5e-3", true}, {"null", true},
      {"tru", true},  // one word: refused by the server as it would be as a string
      {"", false}, {" []", false}, {"[] ", false}, {"{}{}", false}, {"[1],[2]", false}, {R"("a","b")", false},
      {"1 2", false}, {"1,\"o\":2", false}, {"[1]]", false}, {"[\"a]", false}, {std::string("[\"\0\"]", 5), false},
      {"}{", false}};
  for (const TCase& c : cases) EXPECT_EQ(ScanJSONText(c.Text, kMaxJSONDepth).StandsAlone, c.StandsAlone) << c.Text;
}

}  // namespace

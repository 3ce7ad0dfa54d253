/*
 * Checks the small-call codec against the general one, which serves as the reference throughout.
 * Messages are built as values or given as raw text, run through both codecs, and compared as the
 * text the general writer produces. A true result from the small codec must match the general
 * result exactly; a false one must leave the output string as it was, or let DecodeMessage arrive
 * at the general decoder's reading or error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/wire/MessageCodec.h"
#include "platform/wire/SmallCallCodec.h"
#include "platform/wire/WireErrors.h"

using namespace ds;
using namespace ds::wire;

namespace {

// Turns a message into comparable text. A difference that the general writer does not write out
// would go unnoticed by the comparisons built on this.
std::string General(const TMessage& m) {
  std::string out;
  EncodeMessageGeneral(m, out);
  return out;
}

// What the general decoder makes of a text: the message written out again, or its error.
std::string GeneralReading(std::string_view text) {
  // Only protocol errors become text; any other exception escapes and fails the test.
  try {
    return General(DecodeMessageGeneral(text));
  } catch (const EWireProtocolError& e) {
    return std::string("error: ") + e.what();
  }
}

// The same reading through DecodeMessage, the entry point callers use. The "error: " prefix must
// stay identical to the one in GeneralReading, because the two strings are compared whole, error
// message included.
std::string Reading(std::string_view text) {
  try {
    return General(DecodeMessage(text));
  } catch (const EWireProtocolError& e) {
    return std::string("error: ") + e.what();
  }
}

// Ordinals follow the position in the list, so the second value gets ordinal 1. Tests that need
// gaps or another order fill Args themselves.
TExecuteMsg Call(std::vector<TWireValue> values) {
  TExecuteMsg m{3, {}};
  for (size_t i = 0; i < values.size(); ++i) m.Args.push_back({static_cast<int32_t>(i), std::move(values[i])});
  return m;
}

TResultMsg Result(std::vector<TWireValue> values) {
  // The id is 2^53 + 1, which a double cannot hold: passing through one would turn it into
  // 9007199254740992 and change the text.
  TResultMsg m{9007199254740993, {}};
  for (size_t i = 0; i < values.size(); ++i) m.Values.push_back({static_cast<int32_t>(i), std::move(values[i])});
  return m;
}

}  // namespace

// Calls of plain values are written byte for byte as the general writer writes them, and read
// back straight into what the general decoder reads from the same text.
TEST(SmallCallCodec, PlainCallsAreWrittenAndReadAsTheGeneralCodecDoes) {
  std::vector<TMessage> calls;
  calls.emplace_back(Call({}));
  calls.emplace_back(Result({}));
  calls.emplace_back(Result({TWireValue::DateTime(46376.4376736111)}));
  calls.emplace_back(Call({TWireValue::Int32(std::numeric_limits<int32_t>::min()), TWireValue::Int32(0),
                           TWireValue::Int64(std::numeric_limits<int64_t>::max()),
                           TWireValue::Int64(std::numeric_limits<int64_t>::min()), TWireValue::Boolean(true),
                           TWireValue::Boolean(false), TWireValue::Callback(7)}));
  // Doubles at the edges: the smallest subnormal, the largest finite value, and negative zero,
  // which equals 0.0 as a number and so could only be told apart in text.
  calls.emplace_back(Result({TWireValue::Double(0.1), TWireValue::Double(-1e300), TWireValue::Double(5e-324),
                             TWireValue::Double(2.0), TWireValue::Double(-0.0), TWireValue::DateTime(-1.5e-7),
                             TWireValue::Double(1.7976931348623157e308)}));
  // 4096 characters is the longest string taken here; the next test shows 4097 being left to the
  // general writer. The slash, braces and 0x7F need no escape in JSON.
  calls.emplace_back(Call({TWireValue::WideString(""), TWireValue::WideString("/ {\x7F}"),
                           TWireValue::AnsiString("ansi"), TWireValue::WideString(std::string(4096, 'x'))}));
  // Nulls are taken even for JSONValue and Reader, whose non-null values are refused in the next
  // test.
  std::vector<TWireValue> nulls;
  for (TDataType t : {TDataType::Int32, TDataType::Int64, TDataType::Double, TDataType::Boolean, TDataType::WideString,
                      TDataType::AnsiString, TDataType::DateTime, TDataType::JSONValue, TDataType::Reader,
                      TDataType::Callback})
    nulls.push_back(TWireValue::Null(t));
  calls.emplace_back(Result(std::move(nulls)));
  // Ordinals out of order and with gaps must be kept as given. 63 is accepted, while 64 is left
  // alone in the decoding cases below.
  TExecuteMsg sparse{1, {}};
  sparse.Args.push_back({63, TWireValue::Int32(-1)});
  sparse.Args.push_back({2, TWireValue::Int32(2)});
  calls.emplace_back(sparse);

  for (const TMessage& m : calls) {
    const std::string general = General(m);
    SCOPED_TRACE(general.substr(0, 200));
    // The existing prefix proves that the encoder appends to the string instead of replacing it.
    std::string small = "kept|";
    ASSERT_TRUE(EncodeSmallCall(m, small));
    EXPECT_EQ(small, "kept|" + general);
    TMessage read;
    ASSERT_TRUE(DecodeSmallCall(general, read));
    EXPECT_EQ(General(read), GeneralReading(general));
    EXPECT_EQ(General(read), general);
  }
  // Text beyond ASCII is written straight too; reading it is left to the general decoder,
  // which checks its UTF-8.
  const TMessage utf8 = Call({TWireValue::WideString("Zo\xC3\xAB \xE2\x82\xAC")});
  std::string small;
  ASSERT_TRUE(EncodeSmallCall(utf8, small));
  EXPECT_EQ(small, General(utf8));
  TMessage read;
  EXPECT_FALSE(DecodeSmallCall(small, read));
  EXPECT_EQ(General(DecodeMessage(small)), small);
}

// What the straight writer does not take is left to the general one, which appends nothing
// before it has decided either.
TEST(SmallCallCodec, OtherMessagesAndValuesAreLeftToTheGeneralWriter) {
  std::vector<TMessage> others;
  others.emplace_back(TFetchMsg{4});
  others.emplace_back(TErrorMsg{"E", "m", false});
  // The Int32 ahead of the JSON value could be written straight, so this catches a writer that
  // appends values before finding one it must refuse.
  others.emplace_back(Call({TWireValue::Int32(1), TWireValue::JSON(TJSONObject::ParseJSONValue("[1]"))}));
  others.emplace_back(Result({TWireValue::Reader(std::make_shared<TWireReader>())}));
  others.emplace_back(Call({TWireValue::WideString("a\"b")}));
  others.emplace_back(Call({TWireValue::WideString("tab\there")}));
  others.emplace_back(Call({TWireValue::WideString("back\\slash")}));
  others.emplace_back(Call({TWireValue::WideString(std::string(4097, 'x'))}));
  // JSON has no number form for infinity or NaN.
  others.emplace_back(Result({TWireValue::Double(std::numeric_limits<double>::infinity())}));
  others.emplace_back(Result({TWireValue::DateTime(std::nan(""))}));
  others.emplace_back(Call(std::vector<TWireValue>(kMaxParameters + 1, TWireValue::Int32(1))));
  for (const TMessage& m : others) {
    std::string out = "kept";
    EXPECT_FALSE(EncodeSmallCall(m, out)) << MessageOpName(m);
    EXPECT_EQ(out, "kept");
  }
}

// Texts near the straight reader's form: whatever it takes, the general decoder reads the
// same; whatever the general decoder refuses, it leaves alone, so the error is the same.
TEST(SmallCallCodec, TextsOfAnotherFormReadAsTheGeneralDecoderReadsThem) {
  // Stops just inside the opening quote of the type name, so a case supplies the name, its closing
  // quote and the rest: int32","v":-0}]} completes a one-argument call.
  const std::string head = R"({"op":"execute","cmd":3,"args":[{"o":0,"t":")";
  // False means only that the straight reader declines, not that the text is invalid. Several
  // pairs mark a limit: 18446744073709551615 (2^64 - 1) is taken as a double but one more is not,
  // and 1.5E+308 fits a double while 1e309 overflows.
  const std::vector<std::pair<std::string, bool>> cases = {
      // {text, read straight}
      {R"({"op":"execute","cmd":3,"args":[]})", true},
      {R"({"op":"result","cmd":3,"values":[]})", true},
      {head + R"(int32","v":-0}]})", true},
      {head + R"(double","v":-12}]})", true},
      {head + R"(double","v":18446744073709551615}]})", true},
      {head + R"(datetime","v":1.5E+308}]})", true},
      {head + R"(datetime","v":1e-300}]})", true},
      {head + R"(int32","v":2147483648}]})", false},
      {head + R"(int32","v":1.0}]})", false},
      {head + R"(int64","v":9223372036854775808}]})", false},
      {head + R"(int64","v":-9223372036854775809}]})", false},
      {head + R"(double","v":18446744073709551616}]})", false},
      {head + R"(double","v":1e309}]})", false},
      {head + R"(double","v":1e400}]})", false},
      {head + R"(double","v":1e-400}]})", false},
      {head + R"(double","v":01}]})", false},
      {head + R"(double","v":-}]})", false},
      {head + R"(double","v":1.}]})", false},
      {head + R"(double","v":.5}]})", false},
      {head + R"(double","v":1e}]})", false},
      {head + R"(double","v":)" + std::string(40, '1') + "}]}", false},
      {head + R"(double","v":"1"}]})", false},
      {head + R"(boolean","v":1}]})", false},
      {head + R"(boolean","v":tru}]})", false},
      {head + R"(wstring","v":"a\u0041"}]})", false},
      {head + R"(wstring","v":"caf)" "\xC3\xA9" R"("}]})", false},
      {head + R"(wstring","v":"bad )" "\xC3" R"("}]})", false},
      {head + "wstring\",\"v\":\"tab\there\"}]}", false},
      {head + R"(wstring","v":5}]})", false},
      {head + R"(json","v":"[1]"}]})", false},
      {head + R"(callback","v":0}]})", false},
      {head + R"(nosuchtype","v":1}]})", false},
      {head + R"(int32","v":1,"v":2}]})", false},
      {head + R"(int32","v":1}]} )", false},
      {head + R"(int32","v":1}]}x)", false},
      {head + R"(int32","v":1}])", false},
      {head + R"(int32","v":1},]})", false},
      {head + "int32\",\"v\":1}]}" + std::string(1, '\0'), false},
      {R"({"op":"execute","cmd":3,"args":[{"o":64,"t":"int32","v":1}]})", false},
      {R"({"op":"execute","cmd":3,"args":[{"o":-1,"t":"int32","v":1}]})", false},
      {R"({"op":"execute","cmd":3,"args":[{"t":"int32","o":0,"v":1}]})", false},
      {R"({"op":"execute","cmd":3,"args":[{"o":0,"t":"","v":1}]})", false},
      {R"({"op":"execute","cmd":0,"args":[]})", false},
      {R"({"op":"execute","cmd":-3,"args":[]})", false},
      {R"({"op":"execute","cmd":3,"values":[]})", false},
      {R"({"op":"result","cmd":3,"args":[]})", false},
      {R"({"op": "execute","cmd":3,"args":[]})", false},
      {R"({"op":"fetch","reader":3})", false},
  };
  for (const auto& [text, straight] : cases) {
    SCOPED_TRACE(text);
    TMessage read;
    // EXPECT rather than ASSERT, so a wrong choice of path still lets the readings be compared and
    // the remaining cases run.
    EXPECT_EQ(DecodeSmallCall(text, read), straight);
    EXPECT_EQ(Reading(text), GeneralReading(text));
  }
  std::string many = R"({"op":"result","cmd":1,"values":[)";
  // The inclusive bound makes kMaxParameters + 1 values, one over the limit, all sharing ordinal
  // 1.
  for (size_t i = 0; i <= kMaxParameters; ++i) many += (i ? "," : "") + std::string(R"({"o":1,"t":"int32","v":1})");
  many += "]}";
  TMessage read;
  EXPECT_FALSE(DecodeSmallCall(many, read));
  EXPECT_EQ(Reading(many), GeneralReading(many));
  // Without this, the comparison above would also pass if both decoders accepted the text.
  EXPECT_NE(GeneralReading(many).find("error"), std::string::npos);
}

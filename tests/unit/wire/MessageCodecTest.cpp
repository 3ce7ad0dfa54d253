/*
 * Checks the message codec from both ends: typed messages are encoded to JSON text and decoded
 * again, and hand-written texts are decoded to see what is accepted and what is refused. Most
 * tests draw on two builders, one giving a list of sample messages and one giving the reader that
 * some of them carry, and they compare encoded text because equal bytes are the strictest sign
 * that nothing was lost. Refusals are expected as EWireProtocolError. Later tests cover state that
 * could leak from one call to the next or between threads, and the last one damages valid messages
 * with a repeatable random sequence.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/Exceptions.h"
#include "platform/wire/MessageCodec.h"
#include "platform/wire/RowBlock.h"
#include "platform/wire/WireErrors.h"
#include "platform/wire/WireLimits.h"

using namespace ds;
using namespace ds::wire;

namespace {

// TMessage is a variant, so callers can hand in a concrete message such as TExecuteMsg and it
// converts on the way. The output starts empty, so the result holds this one message and two
// results can be compared as whole strings.
std::string Encode(const TMessage& m) {
  std::string out;
  EncodeMessage(m, out);
  return out;
}

TJSONValuePtr Json(const char* text) { return TJSONObject::ParseJSONValue(text); }

// Callers pair id and eof as (0, true) or (5, false). A reader at its end that still carries an id
// is refused by the decoder, so SampleReader(5, true) would not survive a round trip.
std::shared_ptr<TWireReader> SampleReader(int64_t id, bool eof) {
  auto r = std::make_shared<TWireReader>();
  r->Id = id;
  r->Eof = eof;
  // The cells below follow this column order, and the tests address them by position: column 2 is
  // the Int64, 4 the DateTime, 6 the AnsiString. DOC has to stay last, because two users remove it
  // with pop_back to get a reader without a json column.
  r->Columns = {{"ID", TDataType::Int32, 0, true, pfInKey | pfInWhere},
                {"NAME", TDataType::WideString, 30, false, pfInUpdate},
                {"BIG", TDataType::Int64, 0, false, 0},
                {"RATE", TDataType::Double, 0, false, 0},
                {"WHEN", TDataType::DateTime, 0, false, 0},
                {"OK", TDataType::Boolean, 0, false, 0},
                {"CODE", TDataType::AnsiString, 4, false, 0},
                {"DOC", TDataType::JSONValue, 0, false, 0}};
  // The first row has a value in each column, including the lowest Int64, a string with quotes and
  // a non-ASCII letter, and the number text 2.50, whose trailing zero shows whether JSON numbers
  // keep their spelling.
  r->Rows.push_back({TWireValue::Int32(1), TWireValue::WideString("Zoë \"quoted\""), TWireValue::Int64(INT64_MIN),
                     TWireValue::Double(2.5), TWireValue::DateTime(45000.75), TWireValue::Boolean(true),
                     TWireValue::AnsiString("AB"), TWireValue::JSON(Json("{\"a\":[1,2.50]}"))});
  // The second row mixes nulls with values. Its nulls carry the type of their column, which is
  // what the decoder must restore, since a null on the wire looks the same for a string and for an
  // Int64.
  r->Rows.push_back({TWireValue::Int32(-2), TWireValue::Null(TDataType::WideString), TWireValue::Null(TDataType::Int64),
                     TWireValue::Double(-1e300), TWireValue::Null(TDataType::DateTime), TWireValue::Boolean(false),
                     TWireValue::Null(TDataType::AnsiString), TWireValue::Null(TDataType::JSONValue)});
  return r;
}

// Every message kind, with payloads that exercise every value type.
std::vector<TMessage> AllKinds() {
  // Other tests pick messages out of this list by position: 3 is the execute message, 13 the
  // result with a reader, 16 the rows message. Insert new ones at the end, or those std::get calls
  // will throw for the wrong alternative.
  std::vector<TMessage> v;
  v.emplace_back(TAuthStartMsg{"n,,n=user,r=abc"});
  v.emplace_back(TAuthFinishMsg{"c=biws,r=abcdef,p=cHJvb2Y="});
  v.emplace_back(TPrepareMsg{"TDepartment.Insert"});
  // Ordinals equal positions in Args here, so a test may use Args[7] for the argument with ordinal
  // 7. The numbers at both ends of their range, 0.1 and the escaped text are the values most
  // easily damaged by conversion to text.
  TExecuteMsg ex{7, {}};
  ex.Args.push_back({0, TWireValue::Int32(std::numeric_limits<int32_t>::min())});
  ex.Args.push_back({1, TWireValue::Int64(std::numeric_limits<int64_t>::max())});
  ex.Args.push_back({2, TWireValue::Double(0.1)});
  ex.Args.push_back({3, TWireValue::Boolean(true)});
  ex.Args.push_back({4, TWireValue::WideString("line\nbreak \\ and \xE2\x82\xAC")});
  ex.Args.push_back({5, TWireValue::AnsiString("ansi")});
  ex.Args.push_back({6, TWireValue::DateTime(45291.5)});
  ex.Args.push_back({7, TWireValue::JSON(Json("[\"s\",2.50,true,null,{}]"))});
  ex.Args.push_back({8, TWireValue::Reader(SampleReader(0, true))});
  ex.Args.push_back({9, TWireValue::Callback(3)});
  ex.Args.push_back({10, TWireValue::Null(TDataType::WideString)});
  // A typed null of JSONValue differs from argument 7, which is a real JSON value that happens to
  // contain a null. Both have to come back as what they were.
  ex.Args.push_back({11, TWireValue::Null(TDataType::JSONValue)});
  v.emplace_back(std::move(ex));
  v.emplace_back(TCallbackResultMsg{Json("true")});
  v.emplace_back(TCallbackErrorMsg{"EAbstractError", "Abstract error"});
  v.emplace_back(TFetchMsg{12});
  v.emplace_back(TCloseReaderMsg{12});
  v.emplace_back(TCloseCommandMsg{7});
  v.emplace_back(TByeMsg{});
  v.emplace_back(TAuthChallengeMsg{"r=abcdef,s=c2FsdA==,i=4096"});
  v.emplace_back(TAuthDoneMsg{"v=c2ln"});
  // Parameter ordinals must count up from 0 in list order; a list that starts at 1 is refused on
  // decoding. The four entries cover the directions In, InOut, Out and Return.
  v.emplace_back(TPreparedMsg{7,
                              {{"sParams", TDataType::Reader, TParamDirection::In, 0},
                               {"Count", TDataType::Int32, TParamDirection::InOut, 1},
                               {"Note", TDataType::WideString, TParamDirection::Out, 2},
                               {"ReturnValue", TDataType::Boolean, TParamDirection::Return, 3}}});
  // Reader 5 is not at its end, so it keeps its id, and the rows message further down refers to
  // the same id with the same rows. This lets a test type the loose rows with the columns of this
  // reader.
  TResultMsg res{7, {}};
  res.Values.push_back({0, TWireValue::Reader(SampleReader(5, false))});
  res.Values.push_back({1, TWireValue::Null(TDataType::Boolean)});
  v.emplace_back(std::move(res));
  v.emplace_back(TCallbackMsg{7, 0, TCallbackKind::Json, Json("{\"status\":\"started\"}")});
  v.emplace_back(TCallbackMsg{7, 1, TCallbackKind::Object, Json("{\"type\":\"TCustomer\"}")});
  v.emplace_back(TRowsMsg{5, SampleReader(5, false)->Rows, true});
  v.emplace_back(TOkMsg{});
  v.emplace_back(TKeepGoingMsg{});
  v.emplace_back(TErrorMsg{"EDatabaseError", "Record changed by another user", true});
  return v;
}

}  // namespace

TEST(MessageCodecTest, EveryKindSurvivesARoundTrip) {
  for (const TMessage& m : AllKinds()) {
    const std::string text = Encode(m);
    const TMessage back = DecodeMessage(text);
    // The index tells which alternative the variant holds, so this catches a message decoded as
    // another kind. The second check encodes the decoded message again: a member that was dropped
    // or changed on the way would alter the bytes.
    EXPECT_EQ(back.index(), m.index()) << text;
    EXPECT_EQ(Encode(back), text) << MessageOpName(m);
  }
}

TEST(MessageCodecTest, ValuesKeepTypeNullFlagAndPayload) {
  // The list has to be a named variable, because m and sent below are references into it and would
  // dangle if it were a temporary.
  const auto all = AllKinds();
  const TMessage& m = all[3];
  const auto back = std::get<TExecuteMsg>(DecodeMessage(Encode(m)));
  const auto& sent = std::get<TExecuteMsg>(m);
  // This is an ASSERT because the loop indexes both lists by the size of the sent one; going on
  // with a shorter decoded list would read past its end.
  ASSERT_EQ(back.Args.size(), sent.Args.size());
  for (size_t i = 0; i < sent.Args.size(); ++i) {
    EXPECT_EQ(back.Args[i].Ordinal, sent.Args[i].Ordinal);
    EXPECT_TRUE(back.Args[i].Value == sent.Args[i].Value) << "ordinal " << i;
  }
  // A null keeps its declared type; a JSON null is a value, not a null.
  EXPECT_TRUE(back.Args[10].Value.IsNull());
  EXPECT_EQ(back.Args[10].Value.Type(), TDataType::WideString);
  EXPECT_EQ(back.Args[7].Value.AsJSON().ToString(), "[\"s\",2.50,true,null,{}]");  // number text kept
  EXPECT_EQ(back.Args[2].Value.AsDouble(), 0.1);
}

TEST(MessageCodecTest, ABorrowedJSONValueTravelsAsItsOwnerAndCopiesOwnTheirs) {
  auto owner = TJSONObject::ParseJSONValue(R"({"Changes":[{"a":2.50}]})");
  TWireValue view = TWireValue::JSONView(*owner);
  // The copy has to be taken while the owner still lives and before view is moved away. Copying a
  // borrowed value clones the tree, so copy no longer depends on owner.
  const TWireValue copy = view;
  TMessage borrowed = TExecuteMsg{1, {}};
  // The value is moved in with push_back because a braced list would copy it, and a copy owns its
  // tree. The message would then no longer hold a borrowed value, and the comparison below would
  // test nothing about borrowing.
  std::get<TExecuteMsg>(borrowed).Args.push_back(TOrdinalValue{0, std::move(view)});
  EXPECT_EQ(Encode(borrowed), Encode(TExecuteMsg{1, {TOrdinalValue{0, TWireValue::JSON(owner->Clone())}}}));
  owner = TJSONObject::ParseJSONValue("[1]");  // the borrowed value is gone; the copy keeps its own
  EXPECT_EQ(copy.AsJSON().ToString(), R"({"Changes":[{"a":2.50}]})");
}

TEST(MessageCodecTest, JSONTextWrittenHereTravelsAsItIsAndAsTheSameValueAsATree) {
  const std::string text = R"({"Changes":[{"a":"q\"\\\n","b":2.50,"c":null}]})";
  // The value is built from text without a tree. The text is already compact, so writing the
  // parsed tree gives the same characters, including 2.50 with its zero, and both forms can be
  // compared byte for byte.
  const TWireValue asText = TWireValue::WrittenJSONText(text);
  const TMessage sent = TExecuteMsg{1, {TOrdinalValue{0, asText}}};
  const std::string wire = Encode(sent);
  EXPECT_EQ(wire, Encode(TExecuteMsg{1, {TOrdinalValue{0, TWireValue::JSON(TJSONObject::ParseJSONValue(text))}}}));
  auto back = std::get<TExecuteMsg>(DecodeMessage(wire));
  EXPECT_EQ(WriteJSON(back.Args[0].Value.AsJSON()), text);
  // A copy keeps the text; asked for a tree, it parses it.
  const TWireValue copy = asText;
  EXPECT_EQ(copy, back.Args[0].Value);
  EXPECT_EQ(WriteJSON(copy.AsJSON()), text);
}

TEST(MessageCodecTest, JSONArgumentsArriveAsTheirTextAndTravelOnAsBefore) {
  // Blanks and escapes as a peer may send them, and long texts that skip the document.
  const std::string longText = std::string(70000, 'l');
  const std::string frame = R"({"op":"execute","cmd":1,"args":[{"o":0,"t":"json","v":"{ \"a\" : [1 , \"\\u00e9\"] }"},)"
                            R"({"o":1,"t":"json","v":"[\")" + longText + R"(\"]"},{"o":2,"t":"wstring","v":")" +
                            longText + R"("}]})";
  TExecuteMsg m = std::get<TExecuteMsg>(DecodeMessage(frame));
  TWireValue& small = m.Args[0].Value;
  ASSERT_TRUE(small.HasJSONText());
  EXPECT_EQ(small.AsJSONText(), "{ \"a\" : [1 , \"\\u00e9\"] }");
  EXPECT_EQ(small.AsJSON().ToString(), "{\"a\":[1,\"\xC3\xA9\"]}");
  EXPECT_EQ(m.Args[1].Value.AsJSONText(), "[\"" + longText + "\"]");
  EXPECT_EQ(m.Args[2].Value.AsString(), longText);
  // Sent on, a value kept as text is written as the tree would be.
  EXPECT_EQ(Encode(TExecuteMsg{1, {{0, small}}}),
            Encode(TExecuteMsg{1, {{0, TWireValue::JSON(TJSONObject::ParseJSONValue("{\"a\":[1,\"\xC3\xA9\"]}"))}}}));
  // Taken before TakeJSON, which hands the tree to the caller and leaves small null. The copy is
  // then the remaining source to compare the taken tree with.
  const TWireValue copy = small;
  EXPECT_TRUE(copy == small);
  TJSONValuePtr taken = small.TakeJSON();
  EXPECT_EQ(taken->ToString(), copy.AsJSON().ToString());
  EXPECT_TRUE(small.IsNull());
  // A value made from a tree has no text to give, and asking for it is a misuse by the caller, so
  // it raises EInvalidOperation and not a protocol error. HasJSONText is the question to ask
  // first.
  EXPECT_THROW(TWireValue::JSON(TJSONObject::ParseJSONValue("1")).AsJSONText(), EInvalidOperation);
  // Text that is not JSON is refused on arrival, as a tree would have been.
  for (const char* bad : {R"(\"\\udc00\")", "[1e400,]", "1 2"})
    EXPECT_THROW(DecodeMessage(std::string(R"({"op":"execute","cmd":1,"args":[{"o":0,"t":"json","v":")") + bad + "\"}]}"),
                 EWireProtocolError)
        << bad;
}

TEST(MessageCodecTest, NumbersAreReadExactlyWhateverTheirDigits) {
  // The number is pasted into the frame unquoted, so the decoder's own number reading is tested,
  // digit for digit. With at(0) a message that lost its argument throws here instead of reading
  // outside the list.
  auto doubleOf = [](const std::string& text) {
    const auto m = std::get<TExecuteMsg>(
        DecodeMessage(R"({"op":"execute","cmd":1,"args":[{"o":0,"t":"double","v":)" + text + "}]}"));
    return m.Args.at(0).Value.AsDouble();
  };
  EXPECT_EQ(doubleOf("0." + std::string(44, '0')), 0.0);
  // More digits than a double can hold must still round to the nearest one, which here is the same
  // double as 0.1. The next two lines are the smallest normal double and the lowest finite one.
  EXPECT_EQ(doubleOf("0.1000000000000000055511151231257827"), 0.1);
  EXPECT_EQ(doubleOf("2.2250738585072014e-308"), 2.2250738585072014e-308);
  EXPECT_EQ(doubleOf("-1.7976931348623157e308"), -1.7976931348623157e308);
  // 9007199254740993 is 2^53 + 1 and lies exactly between two doubles, 2^53 and 2^53 + 2. Rounding
  // to even picks 2^53, that is 9007199254740992.
  EXPECT_EQ(doubleOf("9007199254740993"), 9007199254740992.0);
}

TEST(MessageCodecTest, ReaderRowsAreTypedByTheirColumns) {
  const auto res = std::get<TResultMsg>(DecodeMessage(Encode(AllKinds()[13])));
  const TWireReader& r = *res.Values[0].Value.AsReader();
  EXPECT_EQ(r.Id, 5);
  EXPECT_FALSE(r.Eof);
  // Guards the row accesses below. The cells arrive as bare JSON scalars, so the column list in
  // the same reader decides whether a number becomes Int32, Int64, Double or DateTime, and which
  // string type a text gets.
  ASSERT_EQ(r.Rows.size(), 2u);
  EXPECT_EQ(r.Rows[0][0].AsInt32(), 1);
  EXPECT_EQ(r.Rows[0][2].AsInt64(), INT64_MIN);
  EXPECT_EQ(r.Rows[0][4].AsDateTime(), 45000.75);
  EXPECT_EQ(r.Rows[0][6].Type(), TDataType::AnsiString);
  EXPECT_EQ(r.Rows[0][7].AsJSON().ToString(), "{\"a\":[1,2.50]}");
  EXPECT_EQ(r.Rows[1][1].Type(), TDataType::WideString);
  EXPECT_TRUE(r.Rows[1][1].IsNull());
  EXPECT_EQ(r.Columns[0].ProviderFlags, pfInKey | pfInWhere);

  // A rows message alone is typed afterwards with the reader's columns.
  auto rows = std::get<TRowsMsg>(DecodeMessage(Encode(AllKinds()[16])));
  // Changes the rows in place. The rows message names a reader but has no columns, so its cells
  // match those of the reader only after this call.
  TypeRows(r.Columns, rows.Rows);
  EXPECT_TRUE(rows.Rows == r.Rows);
}

TEST(MessageCodecTest, AReplyTypesReaderRowsIntoABlockWithTheChecksOfRows) {
  // Without its json column the sample reader's rows fit a block.
  auto plain = SampleReader(5, false);
  // The column and the last cell of both rows go together, as a row must have as many cells as
  // there are columns. Seven columns remain.
  plain->Columns.pop_back();
  for (TWireRow& row : plain->Rows) row.pop_back();
  TResultMsg res{9, {}};
  res.Values.push_back({0, TWireValue::Reader(plain)});
  const std::string text = Encode(res);
  const auto general = std::get<TResultMsg>(DecodeMessage(text));
  const auto reply = std::get<TResultMsg>(DecodeReply(text));
  const TWireReader& r = *reply.Values[0].Value.AsReader();
  // With a block the rows live there and Rows stays empty, so code that reads a reply has to look
  // at Block first. ToRows rebuilds the row values, and encoding the block must give the bytes it
  // came from.
  ASSERT_TRUE(r.Block);
  EXPECT_TRUE(r.Rows.empty());
  EXPECT_TRUE(r.Block->ToRows(r.Columns) == general.Values[0].Value.AsReader()->Rows);
  EXPECT_EQ(Encode(reply), text);
  // A json column keeps the rows as values.
  const auto withJson = std::get<TResultMsg>(DecodeReply(Encode(AllKinds()[13])));
  EXPECT_FALSE(withJson.Values[0].Value.AsReader()->Block);
  EXPECT_EQ(withJson.Values[0].Value.AsReader()->Rows.size(), 2u);

  // A cell or row that does not fit is refused with the message the general decoder gives.
  const std::string row = R"([1,"x",2,2.5,45000.5,true,"AB"])";
  // The search text is "[1,", which first occurs at the start of the first row, as the column list
  // before it opens with an object. That offset is where a bad row can be put in.
  const size_t at = text.find(row.substr(0, 3));
  ASSERT_NE(at, std::string::npos);
  for (const std::string bad : {R"(["1","x",2,2.5,45000.5,true,"AB"])", R"([1,"x",2,2.5,45000.5,1,"AB"])",
                                R"([1,[],2,2.5,45000.5,true,"AB"])", R"([1,"x",2.5,2.5,45000.5,true,"AB"])",
                                R"([1,"x",2,2.5,45000.5,true])", R"([2147483648,"x",2,2.5,45000.5,true,"AB"])",
                                R"(7)"}) {
    SCOPED_TRACE(bad);
    // The bad row goes in front of the good ones, followed by a comma, so the message stays
    // well-formed JSON and the failure can come from that row alone. Six cells for seven columns,
    // or 2147483648 in an Int32 column (its highest value plus one), are such rows.
    const std::string broken = text.substr(0, at) + bad + "," + text.substr(at);
    std::string generalError, replyError;
    try {
      DecodeMessage(broken);
    } catch (const EWireProtocolError& e) {
      generalError = e.what();
    }
    try {
      DecodeReply(broken);
    } catch (const EWireProtocolError& e) {
      replyError = e.what();
    }
    // Without this check two decoders that both accepted the row would leave two empty strings and
    // pass as equal.
    EXPECT_FALSE(generalError.empty());
    EXPECT_EQ(replyError, generalError);
  }
}

TEST(MessageCodecTest, WireFormIsTheDocumentedOne) {
  TExecuteMsg ex{3, {}};
  ex.Args.push_back({0, TWireValue::Int32(5)});
  ex.Args.push_back({1, TWireValue::Null(TDataType::WideString)});
  // The whole text is compared, so the order of members, the short type names and the lack of
  // blanks are part of the format. A typed null still writes its type, with v as a plain null.
  EXPECT_EQ(Encode(ex),
            R"({"op":"execute","cmd":3,"args":[{"o":0,"t":"int32","v":5},{"o":1,"t":"wstring","v":null}]})");
  EXPECT_EQ(Encode(TErrorMsg{"EDatabaseError", "x", false}),
            R"({"op":"error","class":"EDatabaseError","message":"x","fatal":false})");
  // A callback answer travels as a string containing JSON text, so a missing value becomes the
  // quoted text "null" and not a bare null.
  EXPECT_EQ(Encode(TCallbackResultMsg{nullptr}), R"({"op":"callback-result","v":"null"})");
  // A server that names no message limit takes single frames only.
  EXPECT_EQ(std::get<TAuthDoneMsg>(DecodeMessage(R"({"op":"auth-done","scram":"v=c2ln"})")).MaxMessage,
            kMaxFrameSize);
  EXPECT_EQ(std::get<TAuthDoneMsg>(DecodeMessage(R"({"op":"auth-done","scram":"v=c2ln","max-message":268435456})"))
                .MaxMessage,
            268435456u);
}

TEST(MessageCodecTest, MalformedMessagesAreRefused) {
  struct TCase {
    const char* Name;
    std::string Text;
  };
  // Each entry is meant to break one rule, so its name tells which check failed. Several sit just
  // past a limit: 2147483648 and 9223372036854775808 are one above the highest Int32 and Int64.
  // The NUL case is built as a std::string, since a plain literal would end at the NUL and hide
  // the text after it. The long run of open brackets has to be refused without exhausting the
  // stack.
  const std::vector<TCase> cases = {
      {"not JSON", "hello"},
      {"truncated", R"({"op":"ok")"},
      {"array", R"(["op","ok"])"},
      {"text after the object", R"({"op":"ok"} {})"},
      {"no op", R"({"cmd":1})"},
      {"op not a string", R"({"op":1})"},
      {"unknown op", R"({"op":"drop-tables"})"},
      {"invalid UTF-8", "{\"op\":\"prepare\",\"text\":\"\xC3\x28\"}"},
      {"nesting too deep", std::string(40, '[') + std::string(40, ']')},
      {"deep and never closed", R"({"op":"ok","a":)" + std::string(1 << 20, '[')},
      {"missing member", R"({"op":"fetch"})"},
      {"id of wrong type", R"({"op":"fetch","reader":"7"})"},
      {"id not positive", R"({"op":"close-command","cmd":0})"},
      {"id fractional", R"({"op":"close-command","cmd":1.5})"},
      {"empty text", R"({"op":"prepare","kind":"DataServer.ServerMethod","text":""})"},
      {"text too long", R"({"op":"prepare","kind":"DataServer.ServerMethod","text":")" + std::string(300, 'a') + "\"}"},
      {"scram too long", R"({"op":"auth-start","scram":")" + std::string(2000, 'a') + "\"}"},
      {"args not an array", R"({"op":"execute","cmd":1,"args":{}})"},
      {"unknown type", R"({"op":"execute","cmd":1,"args":[{"o":0,"t":"int128","v":1}]})"},
      {"int32 out of range", R"({"op":"execute","cmd":1,"args":[{"o":0,"t":"int32","v":2147483648}]})"},
      {"int32 fractional", R"({"op":"execute","cmd":1,"args":[{"o":0,"t":"int32","v":1.5}]})"},
      {"int64 out of range", R"({"op":"execute","cmd":1,"args":[{"o":0,"t":"int64","v":9223372036854775808}]})"},
      {"boolean as number", R"({"op":"execute","cmd":1,"args":[{"o":0,"t":"boolean","v":1}]})"},
      {"string as number", R"({"op":"execute","cmd":1,"args":[{"o":0,"t":"wstring","v":1}]})"},
      {"ordinal negative", R"({"op":"execute","cmd":1,"args":[{"o":-1,"t":"int32","v":1}]})"},
      {"ordinal too big", R"({"op":"execute","cmd":1,"args":[{"o":64,"t":"int32","v":1}]})"},
      {"value without v", R"({"op":"execute","cmd":1,"args":[{"o":0,"t":"int32"}]})"},
      {"json not text", R"({"op":"execute","cmd":1,"args":[{"o":0,"t":"json","v":{"a":1}}]})"},
      {"json text invalid", R"({"op":"execute","cmd":1,"args":[{"o":0,"t":"json","v":"{a:1}"}]})"},
      {"json text too deep", R"({"op":"callback-result","v":")" + std::string(70, '[') + std::string(70, ']') + "\"}"},
      {"callback id zero", R"({"op":"execute","cmd":1,"args":[{"o":0,"t":"callback","v":0}]})"},
      {"reader without columns",
       R"({"op":"execute","cmd":1,"args":[{"o":0,"t":"reader","v":{"id":0,"cols":[],"rows":[],"eof":true}}]})"},
      {"reader row too short",
       R"({"op":"execute","cmd":1,"args":[{"o":0,"t":"reader","v":{"id":0,"cols":[{"name":"A","type":"int32","size":0,"required":false,"flags":0},{"name":"B","type":"int32","size":0,"required":false,"flags":0}],"rows":[[1]],"eof":true}}]})"},
      {"reader cell of wrong type",
       R"({"op":"execute","cmd":1,"args":[{"o":0,"t":"reader","v":{"id":0,"cols":[{"name":"A","type":"int32","size":0,"required":false,"flags":0}],"rows":[["x"]],"eof":true}}]})"},
      {"reader cell not scalar",
       R"({"op":"execute","cmd":1,"args":[{"o":0,"t":"reader","v":{"id":0,"cols":[{"name":"A","type":"int32","size":0,"required":false,"flags":0}],"rows":[[[1]]],"eof":true}}]})"},
      {"reader column of type reader",
       R"({"op":"execute","cmd":1,"args":[{"o":0,"t":"reader","v":{"id":0,"cols":[{"name":"A","type":"reader","size":0,"required":false,"flags":0}],"rows":[],"eof":true}}]})"},
      {"reader at end with an id",
       R"({"op":"execute","cmd":1,"args":[{"o":0,"t":"reader","v":{"id":4,"cols":[{"name":"A","type":"int32","size":0,"required":false,"flags":0}],"rows":[],"eof":true}}]})"},
      {"param ordinals not counting", R"({"op":"prepared","cmd":1,"params":[{"name":"a","type":"int32","dir":"in","ordinal":1}]})"},
      {"unknown direction", R"({"op":"prepared","cmd":1,"params":[{"name":"a","type":"int32","dir":"sideways","ordinal":0}]})"},
      {"callback kind unknown", R"({"op":"callback","cmd":1,"o":0,"kind":"xml","arg":"1"})"},
      {"fatal not boolean", R"({"op":"error","class":"E","message":"m","fatal":"yes"})"},
      {"message limit below a frame", R"({"op":"auth-done","scram":"v=c2ln","max-message":16777215})"},
      {"message limit above the highest", R"({"op":"auth-done","scram":"v=c2ln","max-message":1073741825})"},
      {"message limit as text", R"({"op":"auth-done","scram":"v=c2ln","max-message":"256M"})"},
      {"NUL then more text", std::string(R"({"op":"ok"})") + '\0' + "junk"},
      {"stray byte-order-mark byte", "\xBB" R"({"op":"ok"})"},
      {"double out of range", R"({"op":"execute","cmd":1,"args":[{"o":0,"t":"double","v":1e400}]})"},
  };
  // A different exception type counts as a failure too, because callers rely on EWireProtocolError
  // for bad input. All cases run even when one fails.
  for (const auto& c : cases) EXPECT_THROW(DecodeMessage(c.Text), EWireProtocolError) << c.Name;
}

TEST(MessageCodecTest, ACallbackAnswerThatIsNoJSONSaysSo) {
  struct TCase {
    std::string Answer, Message;
  };
  // Answers are pasted into a JSON string, so quotes in them carry a backslash: the second one
  // reaches the inner parser as {"a": and breaks off there. The last is balanced JSON, 70 levels
  // deep, and must be reported as too deep rather than invalid.
  const TCase cases[] = {
      {"not json", "JSON value text is not valid JSON"},
      {"{\\\"a\\\":", "JSON value text is not valid JSON"},
      {"}{", "JSON value text is not valid JSON"},
      {std::string(70, '[') + std::string(70, ']'), "JSON value nested too deep"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Answer);
    try {
      DecodeMessage(R"({"op":"callback-result","v":")" + c.Answer + "\"}");
      // Reached only if the decoder accepted the answer; without it a missing exception would pass
      // unnoticed.
      ADD_FAILURE() << "accepted";
    } catch (const EWireProtocolError& e) {
      EXPECT_EQ(e.Message(), "Bad message: " + c.Message);
    }
  }
}

TEST(MessageCodecTest, UnsendableValuesAreRefusedAndLeaveNothingBehind) {
  struct TCase {
    const char* Name;
    TMessage Message;
  };
  std::vector<TCase> cases;
  cases.push_back({"NaN", TExecuteMsg{1, {{0, TWireValue::Double(std::nan(""))}}}});
  cases.push_back({"infinite datetime", TExecuteMsg{1, {{0, TWireValue::DateTime(INFINITY)}}}});
  cases.push_back({"name too long", TPrepareMsg{std::string(300, 'x')}});
  auto bad = SampleReader(0, true);
  // Column 0 is declared Int32, so the encoder has to compare a cell with its column before
  // sending. Otherwise the peer would be the first to notice.
  bad->Rows[0][0] = TWireValue::WideString("not an int");
  cases.push_back({"cell of another type than its column", TExecuteMsg{1, {{0, TWireValue::Reader(bad)}}}});
  for (auto& c : cases) {
    // The buffer already holds something, as it would with earlier frames waiting in it. A refused
    // message must leave those bytes alone, even when the error turns up midway, as with a bad
    // cell inside a reader.
    std::string out = "kept";
    EXPECT_THROW(EncodeMessageFrame(c.Message, out), EWireProtocolError) << c.Name;
    EXPECT_EQ(out, "kept") << c.Name;
  }
}

TEST(MessageCodecTest, CellsPerMessageAreBounded) {
  // Rows of one cell make the number of rows equal the number of cells, so the limit can be hit
  // exactly and then exceeded by one.
  auto rowsMessage = [](size_t rows) {
    std::string text = R"({"op":"rows","reader":1,"eof":true,"rows":[)";
    for (size_t i = 0; i < rows; ++i) text += i ? ",[1]" : "[1]";
    return text + "]}";
  };
  EXPECT_EQ(std::get<TRowsMsg>(DecodeMessage(rowsMessage(kMaxCellsPerMessage))).Rows.size(), kMaxCellsPerMessage);
  EXPECT_THROW(DecodeMessage(rowsMessage(kMaxCellsPerMessage + 1)), EWireProtocolError);
}

// What one decode needs (rows into blocks, the message's own memory, its long strings, its
// cell budget) belongs to that decode alone: messages that each need something else are
// decoded in turn on one thread and side by side on two, and each comes out as alone.
class TDecodeContextCase {
 public:
  TDecodeContextCase() {
    auto plain = SampleReader(5, false);
    plain->Columns.pop_back();
    for (TWireRow& row : plain->Rows) row.pop_back();
    // Encoded without the json column, as that column would keep the rows out of a block and
    // CheckOnce could not tell the two decoders apart.
    FReply = Encode(TResultMsg{9, {{0, TWireValue::Reader(plain)}}});
    // A json value that is most of its message, embedded, and a long string beside it.
    const std::string longText(70000, 's');
    // The value sits under "j" as real JSON instead of under "v" as a quoted string. It needs no
    // unescaping, so the decoded value can point straight into the message.
    auto held = std::make_shared<std::string>(R"({"op":"execute","cmd":1,"args":[{"o":0,"t":"json","j":[")" +
                                              std::string(200000, 'j') + R"("]},{"o":1,"t":"wstring","v":")" +
                                              longText + R"("}]})");
    FHeld = held;
    // Exactly as many cells as one message may have. Any count carried over from an earlier decode
    // would push it over the limit.
    FFull = R"({"op":"rows","reader":1,"eof":true,"rows":[)";
    for (size_t i = 0; i < kMaxCellsPerMessage; ++i) FFull += i ? ",[1]" : "[1]";
    FFull += "]}";
  }

  // Each message decoded as it must come out.
  void CheckOnce() const {
    // The order matters: the same text is decoded first into a block and then as plain values, so
    // a block setting left over from the first call would show in the second.
    const auto reply = std::get<TResultMsg>(DecodeReply(FReply));
    EXPECT_TRUE(reply.Values[0].Value.AsReader()->Block) << "a reply's rows go into a block";
    const auto general = std::get<TResultMsg>(DecodeMessage(FReply));
    EXPECT_FALSE(general.Values[0].Value.AsReader()->Block) << "a message's rows stay values";
    EXPECT_EQ(general.Values[0].Value.AsReader()->Rows.size(), 2u);

    // The second argument shares ownership of the message text, which allows the decoded value to
    // refer to it instead of copying. The call further down leaves it out, and there the text must
    // lie outside the message.
    const auto held = std::get<TExecuteMsg>(DecodeMessage(*FHeld, FHeld));
    const std::string_view text = held.Args[0].Value.AsJSONText();
    EXPECT_TRUE(text.data() > FHeld->data() && text.data() < FHeld->data() + FHeld->size())
        << "the embedded text is left in the message's memory";
    EXPECT_EQ(held.Args[1].Value.AsString(), std::string(70000, 's'));
    const auto copied = std::get<TExecuteMsg>(DecodeMessage(*FHeld));
    EXPECT_FALSE(copied.Args[0].Value.AsJSONText().data() >= FHeld->data() &&
                 copied.Args[0].Value.AsJSONText().data() < FHeld->data() + FHeld->size())
        << "without memory of its own the text is copied";
    // 200000 letters plus the four characters of [" and "] around them.
    EXPECT_EQ(copied.Args[0].Value.AsJSONText().size(), 200004u);

    // A full budget each time: a budget spent by an earlier message would refuse this one.
    EXPECT_EQ(std::get<TRowsMsg>(DecodeMessage(FFull)).Rows.size(), kMaxCellsPerMessage);
  }

 private:
  std::string FReply, FFull;
  // Held by shared pointer because decoding can take a share in it. The text is const, so both
  // threads can read it at once.
  std::shared_ptr<const std::string> FHeld;
};

TEST(MessageCodecTest, EachDecodeHasItsOwnContextOnOneThreadAndOnTwo) {
  const TDecodeContextCase messages;
  // These rounds finish before the second thread starts, so a failure here points to state left
  // behind by an earlier decode and not to interference between threads.
  for (int round = 0; round < 2; ++round) messages.CheckOnce();
  std::thread other([&] {
    for (int round = 0; round < 3; ++round) messages.CheckOnce();
  });
  for (int round = 0; round < 3; ++round) messages.CheckOnce();
  // The thread uses messages by reference, so it has to end before messages goes away; destroying
  // a thread that was not joined would also terminate the program.
  other.join();
}

// Encodes on one thread and another keep their own settings: one that leaves long texts out
// and one that writes them in, side by side, each giving its own bytes.
TEST(MessageCodecTest, EachEncodeHasItsOwnContextOnOneThreadAndOnTwo) {
  // A message, not a call converted to one: the texts left out are views into it.
  const TMessage call = TExecuteMsg{1, {{0, TWireValue::WrittenJSONText("[\"" + std::string(100000, 'x') + "\"]", true)}}};
  std::string whole;
  // The reference text, with the long value written in. Both ways of encoding are measured against
  // it.
  EncodeMessage(call, whole, TJSONForm::Embedded);
  auto check = [&] {
    std::string out;
    std::vector<TOutsideText> outside;
    EncodeMessageLeavingOut(call, out, TJSONForm::Embedded, 1000, outside);
    EXPECT_EQ(outside.size(), 1u);
    // At is an offset in the shortened output. Putting the text back there must give the full
    // message, and the size is checked again because EXPECT_EQ does not stop the lambda.
    if (outside.size() == 1)
      EXPECT_EQ(out.substr(0, outside[0].At) + std::string(outside[0].Text) + out.substr(outside[0].At), whole);
    std::string plain;
    // Runs right after the encode that left the text out, on the same thread, so a setting that
    // outlived that call would make this output too short.
    EncodeMessage(call, plain, TJSONForm::Embedded);
    EXPECT_EQ(plain, whole);
  };
  check();
  std::thread other([&] {
    for (int round = 0; round < 20; ++round) check();
  });
  for (int round = 0; round < 20; ++round) check();
  other.join();
}

TEST(MessageCodecTest, LongErrorMessagesAreCutOnACharacterBoundary) {
  std::string message;
  while (message.size() < kMaxErrorMessageLength + 10) message += "\xE2\x82\xAC";  // 3-byte euro signs
  const auto back = std::get<TErrorMsg>(DecodeMessage(Encode(TErrorMsg{"E", message, false})));
  // The limit counts bytes, not characters. As the message consists of 3-byte characters, a cut
  // inside one would leave a remainder of 1 or 2; the decoder would also refuse the broken UTF-8.
  EXPECT_LE(back.Message.size(), kMaxErrorMessageLength);
  EXPECT_EQ(back.Message.size() % 3, 0u);
}

TEST(MessageCodecTest, NestingDepthSkipsStrings) {
  // Three levels are open at the deepest point: object, array, object. The four brackets inside
  // the string do not count. In the next line the escaped quote must not end the string, or the
  // brace after it would be taken for a closing one.
  EXPECT_EQ(JSONNestingDepth(R"({"a":[{"b":"[[[["}]})", 100), 3);
  EXPECT_EQ(JSONNestingDepth(R"({"a":"\"}"})", 100), 1);
  // Unbalanced input gives -1, both for a bracket left open and for one closed without being
  // opened.
  EXPECT_EQ(JSONNestingDepth("[[]", 100), -1);
  EXPECT_EQ(JSONNestingDepth("]", 100), -1);
}

TEST(MessageCodecTest, DamagedMessagesOnlyEverRaiseProtocolErrors) {
  std::vector<std::string> seeds;
  for (const TMessage& m : AllKinds()) seeds.push_back(Encode(m));
  uint64_t state = 0x9E3779B97F4A7C15ull;  // fixed seed: the same damage every run
  // An xorshift generator: it changes state through the reference, and a state of 0 would stay 0
  // forever, so the seed must not be 0.
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  // Mostly characters with a meaning in JSON, so that edits hit the structure. The last two are
  // bytes that are not valid UTF-8 by themselves. The terminating NUL is excluded by the sizeof -
  // 1 below.
  const char alphabet[] = "{}[]\",:0123456789-.eE+tfnul\\ azAZ\x80\xff";
  int decoded = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text = seeds[next() % seeds.size()];
    const int edits = 1 + static_cast<int>(next() % 4);
    // Erasing can empty the text, and next() % text.size() would then divide by zero. An erase
    // that reaches past the end is cut short by std::string.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const size_t at = next() % text.size();
      switch (next() % 3) {
        case 0: text[at] = alphabet[next() % (sizeof alphabet - 1)]; break;
        case 1: text.erase(at, 1 + next() % 8); break;
        default: text.insert(at, 1, alphabet[next() % (sizeof alphabet - 1)]); break;
      }
    }
    // Handlers are tried in order, so the protocol error has to come before std::exception. It is
    // an expected outcome and is ignored; anything else ends the test with the offending text.
    try {
      DecodeMessage(text);
      ++decoded;
    } catch (const EWireProtocolError&) {
    } catch (const std::exception& e) {
      ADD_FAILURE() << "raised " << typeid(e).name() << " (" << e.what() << ") for " << text;
      return;
    }
  }
  EXPECT_GT(decoded, 0);  // some damage leaves a valid message: the loop does reach the decoder's end
}

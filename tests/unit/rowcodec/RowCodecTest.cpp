// The chunk fast paths: rows encoded once on the server and read straight into typed cells
// on the client must say exactly what the general encoder and decoder say, and refuse the
// same bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/wire/MessageCodec.h"
#include "platform/wire/ResultRowsDecoder.h"
#include "platform/wire/RowEncoder.h"
#include "platform/wire/RowsDecoder.h"
#include "platform/wire/WireErrors.h"
#include "platform/wire/WireLimits.h"

using namespace ds;
using namespace ds::wire;

namespace {

std::vector<TColumnDesc> Columns() {
  return {{"ID", TDataType::Int32, 0, true, 7},      {"NAME", TDataType::AnsiString, 40, false, 3},
          {"AMOUNT", TDataType::Double, 0, false, 3}, {"BIG", TDataType::Int64, 0, false, 3},
          {"CREATED", TDataType::DateTime, 0, false, 3}, {"ACTIVE", TDataType::Boolean, 0, false, 3},
          {"NOTE", TDataType::WideString, 20, false, 3}};
}

std::vector<TWireRow> Rows() {
  std::vector<TWireRow> rows;
  rows.push_back({TWireValue::Int32(std::numeric_limits<int32_t>::min()), TWireValue::AnsiString("plain"),
                  TWireValue::Double(0.1), TWireValue::Int64(std::numeric_limits<int64_t>::max()),
                  TWireValue::DateTime(46376.4376736111), TWireValue::Boolean(true),
                  TWireValue::WideString("Zoë \"q\" \\ \n\t\x01 end")});
  rows.push_back({TWireValue::Int32(2), TWireValue::Null(TDataType::AnsiString), TWireValue::Double(-3.0),
                  TWireValue::Int64(std::numeric_limits<int64_t>::min()), TWireValue::DateTime(0.0),
                  TWireValue::Boolean(false), TWireValue::WideString("")});
  rows.push_back({TWireValue::Int32(3), TWireValue::AnsiString("x"), TWireValue::Double(1e300),
                  TWireValue::Null(TDataType::Int64), TWireValue::Null(TDataType::DateTime),
                  TWireValue::Null(TDataType::Boolean), TWireValue::Null(TDataType::WideString)});
  rows.push_back({TWireValue::Int32(4), TWireValue::AnsiString("y"), TWireValue::Double(5e-324),
                  TWireValue::Int64(0), TWireValue::DateTime(1e21), TWireValue::Boolean(true),
                  TWireValue::WideString("\xF0\x9F\x98\x80")});
  return rows;
}

std::string EncodedChunk(int64_t reader, const std::vector<TWireRow>& rows, bool eof) {
  TRowsMsg m{reader, {}, eof, {}};
  for (const auto& row : rows) AppendEncodedRow(Columns(), row, m.EncodedRows);
  std::string out;
  EncodeMessage(m, out);
  return out;
}

TRowsMsg FastDecode(std::string payload) {
  TMessage m = DecodeRowsReply(payload, Columns());
  return std::get<TRowsMsg>(std::move(m));
}

TRowsMsg GeneralDecode(const std::string& payload) {
  TRowsMsg m = std::get<TRowsMsg>(DecodeMessage(payload));
  TypeRows(Columns(), m.Rows);
  return m;
}

TEST(RowCodec, EncodedChunkReadsBackTheSameThroughBothDecoders) {
  const std::string payload = EncodedChunk(9, Rows(), false);
  for (const TRowsMsg& m : {FastDecode(payload), GeneralDecode(payload)}) {
    EXPECT_EQ(m.Reader, 9);
    EXPECT_FALSE(m.Eof);
    ASSERT_EQ(m.Rows.size(), Rows().size());
    for (size_t r = 0; r < m.Rows.size(); ++r)
      for (size_t c = 0; c < Columns().size(); ++c)
        EXPECT_TRUE(m.Rows[r][c] == Rows()[r][c]) << "row " << r << " column " << Columns()[c].Name;
  }
}

TEST(RowCodec, ReaderWithEncodedRowsDecodesAsOneWithRows) {
  auto reader = std::make_shared<TWireReader>();
  reader->Id = 4;
  reader->Eof = false;
  reader->Columns = Columns();
  for (const auto& row : Rows()) AppendEncodedRow(Columns(), row, reader->EncodedRows);
  TResultMsg result{3, {TOrdinalValue{0, TWireValue::Reader(reader)}}};
  std::string text;
  EncodeMessage(result, text);
  const auto decoded = std::get<TResultMsg>(DecodeMessage(text));
  const auto& rows = decoded.Values.at(0).Value.AsReader()->Rows;
  ASSERT_EQ(rows.size(), Rows().size());
  for (size_t r = 0; r < rows.size(); ++r) EXPECT_TRUE(rows[r] == Rows()[r]);
}

TEST(RowCodec, NumbersAndStringsUseTheirShortestSafeText) {
  struct TCase {
    TWireValue Cell;
    const char* Text;
  };
  const TCase cases[] = {
      {TWireValue::Double(1.0), "1.0"},         {TWireValue::Double(-0.5), "-0.5"},
      {TWireValue::Double(0.1), "0.1"},         {TWireValue::Double(1e21), "1e+21"},
      {TWireValue::Int32(-7), "-7"},            {TWireValue::WideString("a\"b\\c"), R"("a\"b\\c")"},
      {TWireValue::WideString("\x1f\x7f/"), "\"\\u001F\x7f/\""}, {TWireValue::WideString("\b\f\r"), R"("\b\f\r")"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendEncodedRow({{"C", c.Cell.Type(), 0, false, 0}}, {c.Cell}, out);
    EXPECT_EQ(out, std::string("[") + c.Text + "]");
  }
}

TEST(RowCodec, EncoderRefusesCellsTheWireCannotCarry) {
  const std::vector<TColumnDesc> one = {{"D", TDataType::Double, 0, false, 0}};
  const TWireRow bad[] = {{TWireValue::Double(std::nan(""))},
                          {TWireValue::Double(std::numeric_limits<double>::infinity())},
                          {TWireValue::Int32(1)},
                          {TWireValue::Double(1), TWireValue::Double(2)}};
  for (const auto& row : bad) {
    std::string out = "[1.0]";
    EXPECT_THROW(AppendEncodedRow(one, row, out), EWireProtocolError);
    EXPECT_EQ(out, "[1.0]");  // nothing half written
  }
}

TEST(RowCodec, FastDecoderRefusesWhatTheGeneralOneRefuses) {
  const std::string good = R"([1,"a",1.5,2,3.5,true,"b"])";
  auto chunk = [](const std::string& rows, const std::string& tail = R"(,"eof":true})") {
    return R"({"op":"rows","reader":1,"rows":[)" + rows + "]" + tail;
  };
  const std::string cases[] = {
      chunk(R"(["1","a",1.5,2,3.5,true,"b"])"),          // string for an int32
      chunk(R"([2147483648,"a",1.5,2,3.5,true,"b"])"),   // int32 out of range
      chunk(R"([1.5,"a",1.5,2,3.5,true,"b"])"),          // fraction for an int32
      chunk(R"([1,"a","x",2,3.5,true,"b"])"),            // string for a double
      chunk(R"([1,"a",1.5,2,3.5,1,"b"])"),               // number for a boolean
      chunk(R"([1,"a",1.5,2,3.5,true,["b"]])"),          // nested cell
      chunk(R"([1,"a",1.5,2,3.5,true])"),                // short row
      chunk(R"([1,"a",1.5,2,3.5,true,"b",1])"),          // long row
      chunk("1"),                                        // row not an array
      chunk(R"([1,"\xC3",1.5,2,3.5,true,"b"])"),         // invalid UTF-8
      chunk(good, R"(,"eof":true} x)"),                  // trailing text
      chunk(good, R"(})"),                               // no eof
      chunk(good, R"(,"eof":1})"),                       // eof not a boolean
      R"({"op":"rows","reader":0,"rows":[],"eof":true})",  // reader id not positive
      R"({"op":"rows","reader":1,"rows":[)",             // cut short
  };
  for (const auto& text : cases) {
    EXPECT_THROW(FastDecode(text), EWireProtocolError) << text;
    EXPECT_THROW(GeneralDecode(text), EWireProtocolError) << text;
  }
  EXPECT_NO_THROW(FastDecode(chunk(good)));
}

TEST(RowCodec, FastDecoderBoundsTheCellsOfOneMessage) {
  const std::vector<TColumnDesc> one = {{"B", TDataType::Boolean, 0, false, 0}};
  std::string rows;
  for (size_t i = 0; i <= kMaxCellsPerMessage; ++i) rows += i ? ",[true]" : "[true]";
  std::string payload = R"({"op":"rows","reader":1,"rows":[)" + rows + R"(],"eof":true})";
  EXPECT_THROW(DecodeRowsReply(payload, one), EWireProtocolError);
}

TEST(RowCodec, OtherRepliesAndUnusualShapesTakeTheGeneralPath) {
  std::string error = R"({"op":"error","class":"EDatabaseError","message":"gone","fatal":false})";
  const auto e = std::get<TErrorMsg>(DecodeRowsReply(error, Columns()));
  EXPECT_EQ(e.Message, "gone");
  // Members in another order and an unknown member are still a valid rows message.
  std::string reordered = R"({"eof":true,"rows":[[1,"a",1.5,2,3.5,true,"b"]],"x":{"y":1},"op":"rows","reader":5})";
  const auto m = std::get<TRowsMsg>(DecodeRowsReply(reordered, Columns()));
  ASSERT_EQ(m.Rows.size(), 1u);
  EXPECT_EQ(m.Rows[0][0].Type(), TDataType::Int32);
  EXPECT_EQ(m.Rows[0][1].AsString(), "a");
  EXPECT_TRUE(m.Eof);
}

TEST(RowCodec, OneDecoderAndBlockServeChunkAfterChunkWithNothingLeftOver) {
  TRowsDecoder decoder;
  TRowBlock block;
  // A long chunk, a failed one, then a short one: the block holds exactly the last.
  std::string first = EncodedChunk(2, Rows(), false);
  ASSERT_TRUE(std::holds_alternative<TRowsMsg>(decoder.Decode(first, Columns(), block)));
  EXPECT_EQ(block.RowCount(), Rows().size());
  std::string broken = R"({"op":"rows","reader":2,"rows":[[1,"a",1.5,2,3.5,true,"b"],[1]],"eof":false})";
  EXPECT_THROW(decoder.Decode(broken, Columns(), block), EWireProtocolError);
  EXPECT_EQ(block.RowCount(), 0u);
  std::string last = EncodedChunk(2, {Rows()[3]}, true);
  const TRowsMsg m = std::get<TRowsMsg>(decoder.Decode(last, Columns(), block));
  EXPECT_TRUE(m.Eof);
  EXPECT_TRUE(m.Rows.empty());  // the rows are in the block
  ASSERT_EQ(block.RowCount(), 1u);
  for (size_t c = 0; c < Columns().size(); ++c)
    EXPECT_TRUE(block.Value(0, c, Columns()[c]) == Rows()[3][c]) << Columns()[c].Name;
  // A shape the fast path does not read leaves its rows in the message and the block empty.
  std::string reordered = R"({"eof":true,"rows":[[1,"a",1.5,2,3.5,true,"b"]],"op":"rows","reader":2})";
  const TRowsMsg general = std::get<TRowsMsg>(decoder.Decode(reordered, Columns(), block));
  EXPECT_EQ(general.Rows.size(), 1u);
  EXPECT_EQ(block.RowCount(), 0u);
}

// A result as a call brings it: a scalar, then readers whose first chunk has rows enough for
// the fast path (many rows) and a short one.
std::string FirstChunkResult(size_t rows = 60) {
  TResultMsg result{3, {TOrdinalValue{0, TWireValue::WideString("before")}}};
  for (const size_t count : {rows, size_t{2}}) {
    auto reader = std::make_shared<TWireReader>();
    reader->Id = static_cast<int64_t>(count);
    reader->Eof = false;
    reader->Columns = Columns();
    for (size_t i = 0; i < count; ++i) AppendEncodedRow(Columns(), Rows()[i % Rows().size()], reader->EncodedRows);
    result.Values.push_back(TOrdinalValue{static_cast<int32_t>(result.Values.size()), TWireValue::Reader(reader)});
  }
  std::string text;
  EncodeMessage(result, text);
  return text;
}

// What the fast path hands the rest of the message to (small once the rows are out of it).
TMessage GeneralReply(std::string_view text) { return DecodeReply(text); }

// Both decoders' verdicts on text: the re-encoded message, or the error.
std::pair<std::string, std::string> Verdicts(const std::string& text) {
  auto verdict = [&](auto decode) {
    try {
      std::string out;
      EncodeMessage(decode(text), out);
      return out;
    } catch (const EWireProtocolError& e) {
      return std::string("error: ") + e.what();
    }
  };
  return {verdict([](const std::string& t) { return DecodeMessage(t); }),
          verdict([](const std::string& t) { return DecodeReply(t); })};
}

TEST(RowCodec, FirstChunksInAResultReadStraightIntoBlocksAsTheGeneralDecoderReadsThem) {
  const std::string text = FirstChunkResult();
  ASSERT_GE(text.size(), 4096u);
  const std::optional<TMessage> fast = DecodeResultRows(text, GeneralReply);
  ASSERT_TRUE(fast.has_value());  // the usual shape takes the fast path
  const auto general = std::get<TResultMsg>(DecodeMessage(text));
  const auto reply = std::get<TResultMsg>(DecodeReply(text));
  ASSERT_EQ(reply.Values.size(), 3u);
  EXPECT_EQ(reply.Values[0].Value.AsString(), "before");
  for (size_t v = 1; v < 3; ++v) {
    const TWireReader& r = *reply.Values[v].Value.AsReader();
    ASSERT_TRUE(r.Block);
    EXPECT_TRUE(r.Rows.empty());
    EXPECT_EQ(r.Columns, Columns());
    EXPECT_EQ(r.Id, general.Values[v].Value.AsReader()->Id);
    EXPECT_TRUE(r.Block->ToRows(r.Columns) == general.Values[v].Value.AsReader()->Rows) << "reader " << v;
  }
  const auto [generalText, replyText] = Verdicts(text);
  EXPECT_EQ(replyText, generalText);
}

TEST(RowCodec, FirstChunksRefuseAndAcceptExactlyAsTheGeneralDecoder) {
  const std::string text = FirstChunkResult();
  const std::string row = R"([-2147483648,"plain")";
  const size_t first = text.find(row), late = text.rfind(R"([4,"y")");
  ASSERT_NE(first, std::string::npos);
  auto at = [&](size_t where, const std::string& insert) { return text.substr(0, where) + insert + text.substr(where); };
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = text;
    const size_t i = t.find(from);
    EXPECT_NE(i, std::string::npos) << from;
    return t.replace(i, from.size(), to);
  };
  const std::string cases[] = {
      at(first, R"(["1","a",1.5,2,3.5,true,"b"],)"),        // a bad cell in the first row
      at(late, R"([1,"a",1.5,2,3.5,true],)"),                // a short row late in the chunk
      at(late, R"([1,"\xC3",1.5,2,3.5,true,"b"],)"),         // invalid UTF-8 in a cell
      at(late, R"([1,"a",1.5,2,3.5,true,"b"])"),             // a missing comma
      text + " x",                                           // text after the message
      replaced(R"("eof":false)", R"("eof":true)"),           // an id and the end together
      replaced(R"("cmd":3)", R"("cmd":0)"),                  // a bad command id
      replaced(R"({"o":1,"t":"reader","v":)", R"({"o":1,"v":)"),  // a reader with no type
      replaced(R"("t":"reader","v":)", R"("v":)") ,          // the same, found by the first match
      replaced(R"("rows":[)", R"("rows":[[1],)"),            // a short row first
      // Shapes the fast path leaves to the general decoder, valid or not:
      replaced(R"({"o":1,"t":"reader",)", R"({"o":1,"v":{"id":9,"cols":[],"rows":[],"eof":true},"t":"reader",)"),
      replaced(R"("rows":[)", R"("rows":[],"rows":[)"),      // rows twice
      replaced(R"("cols":[)", R"("cols":[{"name":"J","type":"json","size":0,"required":false,"flags":0},)"),
      replaced(R"("values":[)", R"("x":{"rows":[[1]]},"values":[)"),
  };
  for (const std::string& c : cases) {
    const auto [general, reply] = Verdicts(c);
    EXPECT_EQ(reply, general) << c.substr(0, 200);
  }
}

TEST(RowCodec, FirstChunksShareTheCellBudgetOfTheirMessage) {
  // Two readers, each under the budget, together over it.
  const std::vector<TColumnDesc> one = {{"B", TDataType::Boolean, 0, false, 0}};
  TResultMsg result{3, {}};
  for (int v = 0; v < 2; ++v) {
    auto reader = std::make_shared<TWireReader>();
    reader->Id = v + 1;
    reader->Eof = false;
    reader->Columns = one;
    for (size_t i = 0; i < kMaxCellsPerMessage / 2 + 1; ++i) reader->EncodedRows += i ? ",[true]" : "[true]";
    result.Values.push_back(TOrdinalValue{v, TWireValue::Reader(reader)});
  }
  std::string text;
  EncodeMessage(result, text);
  const auto [general, reply] = Verdicts(text);
  EXPECT_EQ(general.rfind("error: ", 0), 0u) << general.substr(0, 100);
  EXPECT_EQ(reply, general);
}

}  // namespace

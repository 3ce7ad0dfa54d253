// The delta's text written straight from a dataset's change log must be the very text the
// JSON tree of the same delta gives, for every kind of value.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "FakeAppServer.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/Field.h"

namespace ds::test {
namespace {

// Keeps what the dataset sent, in both forms, then applies it as the fake does.
class TTextCapturingServer : public TFakeAppServer {
 public:
  std::string Direct, Tree, FromCopy;
  TApplyResult ApplyDelta(const std::string& provider, const IDeltaSource& delta, int maxErrors) override {
    delta.AppendJSON(Direct);
    const TDelta copy = delta.ToDelta();
    Tree = WriteJSON(*DeltaToJSON(copy));
    TDeltaView(copy).AppendJSON(FromCopy);
    return AS_ApplyUpdates(provider, copy, maxErrors);
  }
};

TDateTime TimeOfDay(int h, int mi, int s, int ms) { return EncodeDateTime(1899, 12, 30, h, mi, s, ms); }

TFakeTable AwkwardTable() {
  TFakeTable t;
  t.Columns = {{"ID", ftInteger, 0, true, pfInUpdate | pfInWhere | pfInKey},
               {"ANSI", ftString, 40, false, kDefaultProviderFlags},
               {"WIDE \"name\"", ftWideString, 40, false, kDefaultProviderFlags},
               {"SMALL", ftSmallint, 0, false, kDefaultProviderFlags},
               {"BIG", ftLargeint, 0, false, kDefaultProviderFlags},
               {"F", ftFloat, 0, false, kDefaultProviderFlags},
               {"B", ftBoolean, 0, false, kDefaultProviderFlags},
               {"AT", ftDateTime, 0, false, kDefaultProviderFlags},
               {"DAY", ftDate, 0, false, kDefaultProviderFlags},
               {"TIME", ftTime, 0, false, kDefaultProviderFlags}};
  const TVariant null = TVariant::Null();
  t.Rows = {
      {1, "caf\xC3\xA9", "quote \" back \\ slash", 7, int64_t{1} << 40, 0.1, true,
       TVariant::FromDateTime(EncodeDateTime(2024, 2, 29, 13, 5, 9, 7)), TVariant::FromDateTime(EncodeDateTime(1999, 12, 31, 0, 0, 0, 0)),
       TVariant::FromDateTime(TimeOfDay(23, 59, 59, 999)), },
      {2, null, null, null, null, null, null, null, null, null},
      {3, "tab\tnew\nline\x01\x1F\x7F", "\xE2\x82\xAC \xF0\x9F\x98\x80 \xE4\xB8\xAD", -32768,
       std::numeric_limits<int64_t>::min(), -0.0, false, TVariant::FromDateTime(EncodeDateTime(1800, 1, 1, 12, 0, 0, 0)),
       TVariant::FromDateTime(0.0), TVariant::FromDateTime(0.5)},
      {4, "gone", "soon", 1, 2, 3.0, true, null, null, null},
  };
  return t;
}

class DeltaTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Server.Tables["DSPAwkward"] = AwkwardTable();
    Data.SetProviderName("DSPAwkward");
    Data.SetRemoteServer(&Server);
    Data.Open();
  }
  void GoTo(int id) {
    for (Data.First(); !Data.Eof(); Data.Next()) {
      if (Data.FieldByName("ID")->AsInteger() == id) return;
    }
    FAIL() << "no row " << id;
  }
  void ExpectSameTextBothWays() {
    EXPECT_EQ(Data.ApplyUpdates(-1), 0);
    ASSERT_FALSE(Server.Tree.empty());
    EXPECT_EQ(Server.Direct, Server.Tree);
    EXPECT_EQ(Server.FromCopy, Server.Tree);
  }
  TTextCapturingServer Server;
  TClientDataSet Data;
};

TEST_F(DeltaTextTest, EveryValueFormMatchesTheTreesText) {
  // Modify: values to null, null to values, awkward text and numbers, one field set to
  // the value it had (not sent as new).
  GoTo(1);
  Data.Edit();
  Data.FieldByName("ANSI")->Clear();
  Data.FieldByName("WIDE \"name\"")->SetAsString("\xC3\xBC\r\b\f");
  Data.FieldByName("F")->SetAsFloat(5e-324);
  Data.FieldByName("B")->SetAsBoolean(true);
  Data.FieldByName("AT")->SetAsDateTime(EncodeDateTime(2024, 2, 29, 13, 5, 9, 8));
  Data.Post();
  GoTo(2);
  Data.Edit();
  Data.FieldByName("SMALL")->SetAsInteger(32767);
  Data.FieldByName("BIG")->SetAsLargeInt(std::numeric_limits<int64_t>::max());
  Data.FieldByName("F")->SetAsFloat(1e300);
  Data.FieldByName("B")->SetAsBoolean(false);
  Data.FieldByName("DAY")->SetAsDateTime(EncodeDateTime(2000, 1, 1, 0, 0, 0, 0));
  Data.FieldByName("TIME")->SetAsDateTime(TimeOfDay(0, 0, 0, 1));
  Data.Post();
  GoTo(4);
  Data.Delete();
  Data.Append();
  Data.FieldByName("ID")->SetAsInteger(9);
  Data.FieldByName("ANSI")->SetAsString("na\xC3\xAFve \"x\"");
  Data.FieldByName("F")->SetAsFloat(123456789.125);
  Data.FieldByName("AT")->SetAsDateTime(2958466.5);  // year 10000
  Data.Post();
  ExpectSameTextBothWays();
  // The text holds the escapes and forms the server reads.
  EXPECT_NE(Server.Direct.find(R"("WIDE \"name\"":"quote \" back \\ slash")"), std::string::npos);
  EXPECT_NE(Server.Direct.find(R"("AT":"2024-02-29T13:05:09.008")"), std::string::npos);
  EXPECT_NE(Server.Direct.find(R"("F":1e+300)"), std::string::npos);
  EXPECT_NE(Server.Direct.find(R"({"UpdateKind":"ukDelete","Old":{"ID":4,)"), std::string::npos);
}

TEST_F(DeltaTextTest, ControlCharactersNonAsciiAndOldDatesOfADeletedRowMatch) {
  GoTo(3);
  Data.Delete();
  GoTo(2);
  Data.Edit();
  Data.FieldByName("ANSI")->SetAsString("x");
  Data.Post();
  Data.Edit();  // a second edit of the same row keeps its first originals
  Data.FieldByName("ANSI")->SetAsString("y");
  Data.Post();
  ExpectSameTextBothWays();
  EXPECT_NE(Server.Direct.find(R"("ANSI":"tab\tnew\nline\u0001\u001F)"), std::string::npos);
  EXPECT_NE(Server.Direct.find(R"("AT":"1800-01-01T12:00:00.000")"), std::string::npos);
}

// A delta of thousands of changes is written in parts side by side: the parts must join to
// the one text, and the fault raised must be the first in change order.
TEST(DeltaTextPartsTest, ALargeDeltaIsTheTreesTextAndRaisesItsFirstFault) {
  TTextCapturingServer server;
  TFakeTable table;
  table.Columns = {{"ID", ftInteger, 0, true, pfInUpdate | pfInWhere | pfInKey},
                   {"NAME", ftWideString, 40, false, kDefaultProviderFlags},
                   {"F", ftFloat, 0, false, kDefaultProviderFlags}};
  constexpr int kRows = 4400;
  for (int i = 0; i < kRows; ++i) table.Rows.push_back({i, "row \"" + std::to_string(i) + "\"", i * 0.5});
  server.Tables["DSPMany"] = table;
  TClientDataSet data;
  data.SetProviderName("DSPMany");
  data.SetRemoteServer(&server);
  data.Open();
  // Every kind of change, in every part; each row's change differs from its neighbours'.
  for (data.First(); !data.Eof();) {
    const int id = data.FieldByName("ID")->AsInteger();
    if (id % 7 == 3) {
      data.Delete();
      continue;
    }
    data.Edit();
    if (id % 2) data.FieldByName("NAME")->SetAsString("\xE2\x82\xAC " + std::to_string(id));
    data.FieldByName("F")->SetAsFloat(id % 3 ? id * 0.25 : 1e300);
    data.Post();
    data.Next();
  }
  data.Append();
  data.FieldByName("ID")->SetAsInteger(kRows);
  data.Post();
  EXPECT_EQ(data.ApplyUpdates(-1), 0);
  ASSERT_GT(server.Tree.size(), 50000u);
  EXPECT_TRUE(server.Direct == server.Tree);  // not shown: far too long

  // Text that is not UTF-8 late, then also a NaN early: the fault raised is the one a
  // single writer meets first.
  const auto faultWith = [&](int nanAt) {
    for (data.First(); !data.Eof(); data.Next()) {
      const int id = data.FieldByName("ID")->AsInteger();
      data.Edit();
      data.FieldByName("F")->SetAsFloat(id == nanAt ? std::nan("") : id + 0.75);
      if (id == 4001) data.FieldByName("NAME")->SetAsString("bad \xC3\x28");
      data.Post();
    }
    try {
      data.ApplyUpdates(-1);
    } catch (const EConvertError& e) {
      return std::string(e.what());
    }
    return std::string("none");
  };
  EXPECT_EQ(faultWith(-1), "A JSON string is not valid UTF-8");
  EXPECT_EQ(faultWith(5), "A JSON number cannot be infinite or NaN");
}

TEST(DeltaWriterTest, RefusesWhatTheTreesWriterRefusesWithTheSameError) {
  struct Case {
    const char* what;
    TFieldType type;
    TVariant value;
  };
  const Case cases[] = {
      {"text that is not UTF-8", ftWideString, TVariant(std::string("bad \xC3\x28"))},
      {"a lone surrogate", ftString, TVariant(std::string("\xED\xA0\x80"))},
      {"NaN", ftFloat, TVariant(std::nan(""))},
      {"infinity", ftFloat, TVariant(std::numeric_limits<double>::infinity())},
  };
  for (const Case& c : cases) {
    TDelta d;
    d.Fields = {{"V", c.type, 0, false, kDefaultProviderFlags}};
    d.Changes = {{TUpdateKind::ukInsert, {}, {c.value}}};
    std::string treeError, directError;
    try {
      WriteJSON(*DeltaToJSON(d));
    } catch (const EConvertError& e) {
      treeError = e.what();
    }
    std::string text;
    try {
      TDeltaView(d).AppendJSON(text);
    } catch (const EConvertError& e) {
      directError = e.what();
    }
    EXPECT_FALSE(treeError.empty()) << c.what;
    EXPECT_EQ(directError, treeError) << c.what;
  }
}

}  // namespace
}  // namespace ds::test

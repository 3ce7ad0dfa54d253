// Values, parameters and the JSON forms sent to providers.
#include <gtest/gtest.h>

#include "FakeAppServer.h"
#include "platform/db/ApplyResult.h"
#include "platform/db/Delta.h"
#include "platform/db/Params.h"
#include "platform/db/StringField.h"
#include "platform/db/IntegerField.h"
#include "platform/sys/Exceptions.h"

namespace ds {
namespace {

// Each value is read both as text and as a number. True becomes "True" but -1 as a number, and
// null and empty both read as empty text and zero without an exception.
TEST(VariantTest, ConvertsBetweenKinds) {
  struct Case { TVariant value; std::string text; double number; };
  const Case cases[] = {
      {TVariant(int32_t{42}), "42", 42},
      {TVariant(uint32_t{100000}), "100000", 100000},
      {TVariant(int64_t{5000000000}), "5000000000", 5e9},
      {TVariant(2.5), "2.5", 2.5},
      {TVariant("17"), "17", 17},
      {TVariant(true), "True", -1},
      {TVariant::Null(), "", 0},
      {TVariant(), "", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.AsString(), c.text);
    EXPECT_DOUBLE_EQ(c.value.AsFloat(), c.number) << c.text;
  }
}

TEST(VariantTest, RefusesTextThatIsNoNumber) {
  EXPECT_THROW(TVariant("abc").AsInteger(), EConvertError);
  EXPECT_THROW(TVariant("1.5x").AsFloat(), EConvertError);
  EXPECT_THROW(TVariant("maybe").AsBoolean(), EConvertError);
  // 2 to the power of 40 is 1099511627776, far above the 32-bit maximum of 2147483647, so the
  // conversion throws instead of cutting off the high bits.
  EXPECT_THROW(TVariant(int64_t{1} << 40).AsInteger(), EConvertError);
  try {
    TVariant("abc").AsInteger();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
  }
}

// An empty variant holds no value at all, while null is a value that says null, and the two are
// not equal. Integers of different widths compare by number, but text is not converted for a
// comparison, so "7" differs from 7.
TEST(VariantTest, EmptyNullAndValuesAreDistinct) {
  EXPECT_TRUE(TVariant().IsEmpty());
  EXPECT_FALSE(TVariant::Null().IsEmpty());
  EXPECT_TRUE(TVariant::Null().IsNull());
  EXPECT_FALSE(TVariant() == TVariant::Null());
  EXPECT_TRUE(TVariant(int32_t{7}) == TVariant(int64_t{7}));
  EXPECT_FALSE(TVariant("7") == TVariant(int32_t{7}));
}

// CreateParam returns a pointer to the parameter inside the list, and the first pointer stays
// valid after the second call. Giving a ftString parameter an integer does not change its type,
// and the number reads back as text.
TEST(ParamsTest, CreateParamAppendsAndKeepsTheFieldType) {
  TParams params;
  TParam* dept = params.CreateParam(ftString, "DEPARTMENT", ptInput);
  dept->SetValue("New Department");
  TParam* budget = params.CreateParam(ftString, "BUDGET", ptInput);
  budget->SetValue(uint32_t{100000});
  ASSERT_EQ(params.Count(), 2);
  EXPECT_EQ(params[0], dept);
  EXPECT_EQ(params[1], budget);
  EXPECT_EQ(budget->DataType(), ftString);
  EXPECT_EQ(budget->ParamType(), ptInput);
  EXPECT_EQ(budget->AsString(), "100000");
  // These checks fix the enumerators' numbers, so inserting or reordering entries ahead of them
  // fails here.
  EXPECT_EQ(static_cast<int>(ftString), 1);
  EXPECT_EQ(static_cast<int>(ftWideString), 24);
  EXPECT_EQ(static_cast<int>(ptInput), 1);
}

// Only a parameter created as ftUnknown adopts a type from its value: the int32_t makes it
// ftInteger. FindParam answers a missing name with nullptr, while ParamByName throws.
TEST(ParamsTest, UntypedParamTakesTheTypeOfItsFirstValueAndNamesAreFoundIgnoringCase) {
  TParams params;
  params.CreateParam(ftUnknown, "N", ptUnknown)->SetValue(int32_t{3});
  EXPECT_EQ(params.ParamByName("n")->DataType(), ftInteger);
  EXPECT_EQ(params.FindParam("missing"), nullptr);
  try {
    params.ParamByName("missing");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Parameter 'missing' not found");
  }
  // Copying a list creates new parameter objects with the same values, so the pointers differ
  // while the contents agree.
  TParams copy = params;
  EXPECT_NE(copy[0], params[0]);
  EXPECT_EQ(copy[0]->AsInteger(), 3);
}

// One change of each kind over the same three fields. In the modify, the old row is complete and
// an empty TVariant() in the new row marks a field as unchanged. An insert has no old row and a
// delete no new one.
TDelta JobsDelta() {
  TDelta d;
  d.Fields = {{"JOBID", ftInteger, 0, true, 7}, {"JOBNAME", ftString, 150, true, 3}, {"AT", ftDateTime, 0, false, 3}};
  TDeltaChange m{TUpdateKind::ukModify, {1, "Backup", TVariant::Null()}, {TVariant(), "Backup all", TVariant()}};
  TDeltaChange i{TUpdateKind::ukInsert, {}, {9, "Clean", TVariant::FromDateTime(EncodeDateTime(2024, 2, 29, 13, 5, 9, 7))}};
  TDeltaChange del{TUpdateKind::ukDelete, {4, "Mail", TVariant::Null()}, {}};
  d.Changes = {m, i, del};
  return d;
}

// JOBNAME is the modify's only new value, because the other two are empty and left out, whereas a
// null in an old row is written as null. Milliseconds are padded to three digits, so 7 becomes
// .007.
TEST(DeltaTest, JSONCarriesEveryOldValueAndOnlyChangedNewValues) {
  EXPECT_EQ(DeltaToJSON(JobsDelta())->ToString(),
            "{\"Changes\":["
            "{\"UpdateKind\":\"ukModify\",\"Old\":{\"JOBID\":1,\"JOBNAME\":\"Backup\",\"AT\":null},"
            "\"New\":{\"JOBNAME\":\"Backup all\"}},"
            "{\"UpdateKind\":\"ukInsert\",\"New\":{\"JOBID\":9,\"JOBNAME\":\"Clean\",\"AT\":\"2024-02-29T13:05:09.007\"}},"
            "{\"UpdateKind\":\"ukDelete\",\"Old\":{\"JOBID\":4,\"JOBNAME\":\"Mail\",\"AT\":null}}]}");
}

// Index 0 points at the first change of the delta. The current values arrive as JOBNAME, JOBID, AT
// but are stored in the delta's field order, so JOBID lands at 0 and JOBNAME at 1. A JSON null
// becomes a null value, not an empty one.
TEST(ApplyResultTest, ReadsRefusalsWithCurrentValuesByFieldName) {
  const TDelta d = JobsDelta();
  auto json = TJSONObject::ParseJSONValue(
      R"({"ErrorCount":1,"RolledBack":false,"Errors":[{"Index":0,"Message":"changed","Context":"ctx",)"
      R"("Current":{"JOBNAME":"Other","JOBID":1,"AT":null}}]})");
  ASSERT_TRUE(json);
  const TApplyResult r = ApplyResultFromJSON(*json, d);
  EXPECT_EQ(r.ErrorCount, 1);
  ASSERT_EQ(r.Errors.size(), 1u);
  EXPECT_EQ(r.Errors[0].Message, "changed");
  EXPECT_EQ(r.Errors[0].Context, "ctx");
  ASSERT_TRUE(r.Errors[0].HasCurrent);
  EXPECT_EQ(r.Errors[0].Current[0], TVariant(1));
  EXPECT_EQ(r.Errors[0].Current[1], TVariant("Other"));
  EXPECT_TRUE(r.Errors[0].Current[2].IsNull());
}

TEST(ApplyResultTest, RefusesMalformedAnswers) {
  const TDelta d = JobsDelta();
  // In order: not an object, no ErrorCount, an index beyond the delta's changes 0 to 2, a negative
  // index, a message that is a number, text for the integer JOBID, and an Errors entry that is not
  // an array.
  const char* bad[] = {
      R"([])",
      R"({"Errors":[]})",
      R"({"ErrorCount":1,"Errors":[{"Index":3,"Message":"x"}]})",
      R"({"ErrorCount":1,"Errors":[{"Index":-1,"Message":"x"}]})",
      R"({"ErrorCount":1,"Errors":[{"Index":0,"Message":5}]})",
      R"({"ErrorCount":1,"Errors":[{"Index":0,"Current":{"JOBID":"one"}}]})",
      R"({"ErrorCount":1,"Errors":{}})",
  };
  for (const char* text : bad) {
    auto json = TJSONObject::ParseJSONValue(text);
    // Each text must parse as JSON, so that the exception below can only come from reading the
    // answer.
    ASSERT_TRUE(json) << text;
    EXPECT_THROW(ApplyResultFromJSON(*json, d), EDatabaseError) << text;
  }
}

// With size 5, "abcdefgh" is cut to "abcde". The second text has six characters and keeps five,
// although those five take ten bytes in UTF-8. An integer field converts numeric text and throws
// on other text, and an empty value becomes null.
TEST(FieldTest, CoercesValuesToItsKind) {
  TStringField name(5);
  EXPECT_EQ(name.Coerce(TVariant("abcdefgh")), TVariant("abcde"));
  EXPECT_EQ(name.Coerce(TVariant("äöüßéx")), TVariant("äöüßé"));  // characters, not bytes
  TIntegerField id;
  EXPECT_EQ(id.Coerce(TVariant("12")), TVariant(12));
  EXPECT_THROW(id.Coerce(TVariant("twelve")), EConvertError);
  EXPECT_TRUE(id.Coerce(TVariant()).IsNull());
}

}  // namespace
}  // namespace ds

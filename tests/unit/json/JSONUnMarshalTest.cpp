/*
 * Checks the conversion between C++ objects and their JSON transfer form in both directions. The
 * fixture describes a small base class and a class derived from it in its own registry. The
 * reading tests parse a text, hand the value to TJSONUnMarshal with that registry, and compare
 * either the fields of the new object or the exact error. The last test goes through TJSONMarshal
 * first and reads its result back, so both directions have to agree on field order, number form
 * and enumeration names.
 */
#include <gtest/gtest.h>

#include "platform/json/JSONMarshal.h"
#include "platform/json/JSONUnMarshal.h"
#include "platform/sys/Exceptions.h"

namespace ds {
namespace {

enum TColour : uint8_t { clRed, clGreen };

class TShape : public TObject {
 public:
  std::string FLabel;
};

class TSquare : public TShape {
 public:
  // These defaults differ from the values the first test sends (12 and clRed), so a field that was
  // set can be told from one left alone.
  int32_t FSide = 7;
  TColour FColour = clGreen;
};

// A registry of its own, so these classes stay out of the process's registry.
class JSONUnMarshalTest : public testing::Test {
 protected:
  JSONUnMarshalTest() {
    // The base has to be registered first and its info kept by reference, because the registration
    // of TSquare passes the address to Inherits.
    const TJSONClassInfo& shape = FRegistry.Register(
        TJSONClassInfo("Shapes.TShape", typeid(TShape), [] { return std::make_unique<TShape>(); })
            .String("FLabel", &TShape::FLabel));
    FRegistry.Register(
        TJSONClassInfo("Shapes.TSquare", typeid(TSquare), [] { return std::make_unique<TSquare>(); })
            .Inherits(&shape)
            .Int32("FSide", &TSquare::FSide)
            .Enumeration("FColour", &TSquare::FColour, {"clRed", "clGreen"}));
  }

  // EXPECT_TRUE does not stop the helper: a text that fails to parse is recorded as a failure and
  // goes on as a null value, which Unmarshal answers with EConversionError.
  TObjectPtr Unmarshal(std::string_view text) {
    TJSONValuePtr value = TJSONObject::ParseJSONValue(text);
    EXPECT_TRUE(value) << text;
    return TJSONUnMarshal(FRegistry).Unmarshal(value.get());
  }

  // Gives the bare message for EConversionError and puts the class name before that of another
  // Exception, so the table also pins the type: "FSide":"12.5" yields "EConvertError: '12.5' is
  // not a valid integer value".
  std::string ErrorOf(std::string_view text) {
    try {
      Unmarshal(text);
    } catch (const EConversionError& e) {
      return e.what();
    } catch (const Exception& e) {
      return std::string(e.ClassName()) + ": " + e.what();
    }
    // Matches no expected error in the table, so a form that is wrongly accepted fails the
    // comparison.
    return "(no error)";
  }

  TJSONClassRegistry FRegistry;
};

TEST_F(JSONUnMarshalTest, SetsInheritedAndOwnFieldsByTheirKinds) {
  // The first pair is named x instead of type and an extra pair follows the fields, yet the form
  // is accepted. Enumeration names match in any case (CLRED), and own fields may come before
  // inherited ones.
  TObjectPtr object = Unmarshal(
      R"({"x":"Shapes.TSquare","id":1,"fields":{"FColour":"CLRED","FSide":"12","FLabel":"sq"},"more":0})");
  auto* square = dynamic_cast<TSquare*>(object.get());
  ASSERT_TRUE(square);
  EXPECT_EQ(square->FLabel, "sq");
  EXPECT_EQ(square->FSide, 12);  // a string and a number are read alike, through their text
  EXPECT_EQ(square->FColour, clRed);
  EXPECT_EQ(square->ClassName(), "TSquare");

  TObjectPtr empty = Unmarshal(R"({"type":"Shapes.TSquare","id":1,"fields":{}})");
  auto* untouched = dynamic_cast<TSquare*>(empty.get());
  ASSERT_TRUE(untouched);
  EXPECT_EQ(untouched->FSide, 7);
  EXPECT_EQ(untouched->FColour, clGreen);
}

TEST_F(JSONUnMarshalTest, RefusesWhatIsNotATransferForm) {
  struct TCase {
    const char* Json;
    const char* Error;
  };
  // Type names are looked up with their prefix, so plain TSquare is unknown, and field names are
  // case-sensitive, so flabel is refused. Messages about a field name the class as TSquare, while
  // the one about fields that are no object uses Shapes.TSquare.
  const TCase cases[] = {
      {R"({"type":"Shapes.TCircle","id":1,"fields":{}})", "Internal: Cannot instantiate type Shapes.TCircle"},
      {R"({"type":"TSquare","id":1,"fields":{}})", "Internal: Cannot instantiate type TSquare"},
      {R"({"type":"Shapes.TSquare","id":1,"fields":{"FArea":1}})",
       "Internal: Field FArea cannot be found in type TSquare"},
      {R"({"type":"Shapes.TSquare","id":1,"fields":{"flabel":"x"}})",
       "Internal: Field flabel cannot be found in type TSquare"},
      {R"({"type":"Shapes.TSquare","id":1,"fields":{"FSide":"12.5"}})",
       "EConvertError: '12.5' is not a valid integer value"},
      {R"({"type":"Shapes.TSquare","id":1,"fields":{"FSide":[1]}})",
       "Internal: Field FSide of type TSquare cannot take a TJSONArray"},
      {R"({"type":"Shapes.TSquare","id":1,"fields":{"FColour":"clBlue"}})",
       "Internal: clBlue is not a value of field FColour in type TSquare"},
      {R"({"type":"Shapes.TSquare","ref":1})", "Internal: Reference 1 cannot be resolved"},
      {R"({"type":"Shapes.TSquare","key":1,"fields":{}})",
       "Internal: Unexpected key key in the transfer form, id or ref expected"},
      {R"({"type":"Shapes.TSquare","id":1,"values":{}})",
       "Internal: Unexpected key values in the transfer form, fields expected"},
      {R"({"type":"Shapes.TSquare","id":1})",
       "Internal: Unexpected key (none) in the transfer form, fields expected"},
      {R"({"type":"Shapes.TSquare","id":1,"fields":[]})",
       "Internal: The fields of type Shapes.TSquare are not a JSON object"},
      {R"({"type":"Shapes.TSquare"})", "Internal: The transfer form needs at least two pairs"},
      {R"([1,2,3])", "Internal: A TJSONArray is not an object in the transfer form"},
      {R"(null)", "Internal: A TJSONNull is not an object in the transfer form"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Json);
    EXPECT_EQ(ErrorOf(c.Json), c.Error);
  }
  // A null pointer is a different case from the JSON null in the table, which arrives as a
  // TJSONNull.
  EXPECT_THROW(TJSONUnMarshal(FRegistry).Unmarshal(nullptr), EConversionError);
}

TEST_F(JSONUnMarshalTest, MarshalWritesAncestorsFirstAndReadsBack) {
  TSquare square;
  square.FLabel = "a \"b\"";
  square.FSide = -3;
  square.FColour = clRed;
  TJSONValuePtr form = TJSONMarshal(FRegistry).Marshal(&square);
  EXPECT_EQ(WriteJSON(*form),
            R"({"type":"Shapes.TSquare","id":1,"fields":{"FLabel":"a \"b\"","FSide":-3,"FColour":"clRed"}})");
  TObjectPtr back = TJSONUnMarshal(FRegistry).Unmarshal(form.get());
  auto* copy = dynamic_cast<TSquare*>(back.get());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->FLabel, square.FLabel);
  EXPECT_EQ(copy->FSide, -3);
  EXPECT_EQ(copy->FColour, clRed);

  // A null object is written as JSON null, although reading that text back is refused above.
  EXPECT_EQ(TJSONMarshal(FRegistry).Marshal(nullptr)->ToString(), "null");
  // TColour has a fixed underlying type, so 9 is a valid value to hold, but it has no registered
  // name to write.
  square.FColour = static_cast<TColour>(9);
  EXPECT_THROW(TJSONMarshal(FRegistry).Marshal(&square), EConversionError);
  TObject unregistered;
  EXPECT_THROW(TJSONMarshal(FRegistry).Marshal(&unregistered), EConversionError);
}

}  // namespace
}  // namespace ds

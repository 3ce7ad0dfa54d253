/*
 * Checks TCustomer as text and in its JSON transfer form, an object holding a type name, an id and
 * a fields object. JSONToObject finds the class by that type name in a registry, creates an
 * instance and fills it from the fields; ObjectToJSON goes the other way. The tests parse text
 * into a value tree first and keep ownership of it, so they can also check that a failed
 * conversion leaves it unchanged.
 */
#include <gtest/gtest.h>

#include "model/Customer.h"
#include "platform/json/JSONClassRegistry.h"

namespace ds {
namespace {

// The parsed tree is freed on return, so the customer must not depend on it. EXPECT_TRUE is used
// because ASSERT_TRUE cannot appear in a function that returns a value; on unparsable text the
// null value then makes JSONToObject raise EConversionError.
std::unique_ptr<TCustomer> FromText(std::string_view text) {
  TJSONValuePtr value = TJSONObject::ParseJSONValue(text);
  EXPECT_TRUE(value) << text;
  return TBaseObject::JSONToObject<TCustomer>(value.get());
}

// Wraps field pairs in a complete form: "FAge":5 becomes
// {"type":"Customer.TCustomer","id":1,"fields":{"FAge":5}}. An empty argument gives an empty
// fields object.
std::string Form(std::string_view fields) {
  return R"({"type":"Customer.TCustomer","id":1,"fields":{)" + std::string(fields) + "}}";
}

TEST(CustomerTest, ToStringShowsNameAndAgeOnly) {
  struct TCase {
    const char* Name;
    int32_t Age;
    TMaritalStatus Status;
    const char* Text;
  };
  const TCase cases[] = {
      {"Ann", 42, msMarried, "Ann - Age: 42"},
      {"Ann", 42, msEligible, "Ann - Age: 42"},
      {"", 0, msMarried, " - Age: 0"},
      {"Bo", -7, msEngaged, "Bo - Age: -7"},
      {"Cy", INT32_MIN, msMarried, "Cy - Age: -2147483648"},
  };
  for (const auto& c : cases) {
    TCustomer customer;
    customer.SetName(c.Name);
    customer.SetAge(c.Age);
    customer.SetMaritalStatus(c.Status);
    // Calling through the root class proves that ToString is overridden, not just hidden by a
    // method of the same name.
    const TObject& asRoot = customer;
    EXPECT_EQ(asRoot.ToString(), c.Text);
  }
  // These defaults matter to reading as well: a field absent from the transfer form keeps them.
  TCustomer fresh;
  EXPECT_EQ(fresh.Name(), "");
  EXPECT_EQ(fresh.Age(), 0);
  EXPECT_EQ(fresh.MaritalStatus(), msMarried);
  static_assert(sizeof(TMaritalStatus) == 1);
}

TEST(CustomerTest, JSONToObjectReadsTheTransferForm) {
  struct TCase {
    // Owns its text, since Form returns a temporary that a plain pointer would outlive.
    std::string Json;
    const char* Name;
    int32_t Age;
    TMaritalStatus Status;
  };
  // Fields may come in any order or be absent. Status names match whatever their case, so
  // MSELIGIBLE is read as msEligible, and an integer may arrive as a string, so "17" gives 17.
  const TCase cases[] = {
      {Form(R"("FName":"Ann","FAge":42,"FMaritalStatus":"msEngaged")"), "Ann", 42, msEngaged},
      {Form(R"("FMaritalStatus":"msEligible","FAge":30,"FName":"Bo")"), "Bo", 30, msEligible},
      {Form(R"("FName":"Ann","FMaritalStatus":"MSELIGIBLE")"), "Ann", 0, msEligible},
      {Form(R"("FAge":5,"FMaritalStatus":"MsEngaged")"), "", 5, msEngaged},
      {Form(R"("FName":"Cy","FAge":-1)"), "Cy", -1, msMarried},
      {Form(R"("FName":"J\u00e9 \"q\"","FAge":"17")"), "J\xC3\xA9 \"q\"", 17, msMarried},
      {Form(""), "", 0, msMarried},
      // The first key is not looked at; pairs after the third are ignored.
      {R"({"kind":"Customer.TCustomer","id":3,"fields":{"FName":"Di"},"extra":[1]})", "Di", 0, msMarried},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Json);
    std::unique_ptr<TCustomer> customer = FromText(c.Json);
    ASSERT_TRUE(customer);
    EXPECT_EQ(customer->Name(), c.Name);
    EXPECT_EQ(customer->Age(), c.Age);
    EXPECT_EQ(customer->MaritalStatus(), c.Status);
  }
}

TEST(CustomerTest, JSONNullGivesNoObjectButAMissingValueRaises) {
  // A JSON null is a value that stands for no object; a null pointer means there is no value at
  // all, which is an error.
  TJSONNull null;
  EXPECT_EQ(TBaseObject::JSONToObject<TCustomer>(&null), nullptr);
  EXPECT_THROW(TBaseObject::JSONToObject<TCustomer>(nullptr), EConversionError);
}

TEST(CustomerTest, JSONToObjectRaisesTheConversionErrors) {
  struct TCase {
    std::string Json;
    const char* ClassName;
    const char* Message;
  };
  // Type and field names are case-sensitive, unlike status names. Bad integers raise
  // EConvertError, including 2147483648, one above the int32_t maximum; faults in the form, its
  // names or a status raise EConversionError.
  const TCase cases[] = {
      {R"({"type":"Customer.TClient","id":1,"fields":{}})", "EConversionError",
       "Internal: Cannot instantiate type Customer.TClient"},
      {R"({"type":"customer.tcustomer","id":1,"fields":{}})", "EConversionError",
       "Internal: Cannot instantiate type customer.tcustomer"},
      {Form(R"("FName":"Ann","FPhone":"1")"), "EConversionError",
       "Internal: Field FPhone cannot be found in type TCustomer"},
      {Form(R"("fname":"Ann")"), "EConversionError", "Internal: Field fname cannot be found in type TCustomer"},
      {Form(R"("FAge":"abc")"), "EConvertError", "'abc' is not a valid integer value"},
      {Form(R"("FAge":4.5)"), "EConvertError", "'4.5' is not a valid integer value"},
      {Form(R"("FAge":2147483648)"), "EConvertError", "'2147483648' is not a valid integer value"},
      {Form(R"("FMaritalStatus":"msDivorced")"), "EConversionError",
       "Internal: msDivorced is not a value of field FMaritalStatus in type TCustomer"},
      {R"({"type":"Customer.TCustomer","ref":1})", "EConversionError", "Internal: Reference 1 cannot be resolved"},
      {R"({"type":"Customer.TCustomer","name":1,"fields":{}})", "EConversionError",
       "Internal: Unexpected key name in the transfer form, id or ref expected"},
      {R"({"type":"Customer.TCustomer","id":1,"FName":"x"})", "EConversionError",
       "Internal: Unexpected key FName in the transfer form, fields expected"},
      {R"({"type":"Customer.TCustomer","id":1})", "EConversionError",
       "Internal: Unexpected key (none) in the transfer form, fields expected"},
      {R"("Ann")", "EConversionError", "Internal: A TJSONString is not an object in the transfer form"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Json);
    TJSONValuePtr value = TJSONObject::ParseJSONValue(c.Json);
    ASSERT_TRUE(value);
    const std::string before = value->ToString();
    // Caught by hand because both the class name and the message are compared. ADD_FAILURE does
    // not throw, so a missing exception is reported once and the loop goes on.
    try {
      TBaseObject::JSONToObject<TCustomer>(value.get());
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.ClassName(), c.ClassName);
      EXPECT_STREQ(e.what(), c.Message);
    }
    EXPECT_EQ(value->ToString(), before);  // the caller's value is left as it was
  }
}

// A second registered class, with no fields, that is not a TCustomer.
class TSupplier : public TBaseObject {
 public:
  static void RegisterJSONClass() {
    // The static initialiser registers the class on the first call only, so repeated calls are
    // harmless. The comma operator discards what Register gives and yields true.
    static const bool once = (TJSONClassRegistry::Instance().Register(TJSONClassInfo(
                                  "Supplier.TSupplier", typeid(TSupplier),
                                  [] { return std::make_unique<TSupplier>(); })),
                              true);
    (void)once;
  }
};

TEST(CustomerTest, AnObjectOfAnotherClassIsNotTakenForACustomer) {
  TSupplier::RegisterJSONClass();
  auto value = TJSONObject::ParseJSONValue(R"({"type":"Supplier.TSupplier","id":1,"fields":{}})");
  // Shows that the text itself converts, so the EInvalidCast below can only come from asking for
  // the wrong class.
  EXPECT_TRUE(TBaseObject::JSONToObject<TSupplier>(value.get()));
  EXPECT_THROW(TBaseObject::JSONToObject<TCustomer>(value.get()), EInvalidCast);
}

TEST(CustomerTest, ObjectToJSONWritesTheTransferFormThatReadsBack) {
  TCustomer customer;
  customer.SetName("Ann \"A\" \\");
  customer.SetAge(-42);
  customer.SetMaritalStatus(msEligible);
  TJSONValuePtr form = TBaseObject::ObjectToJSON(&customer);
  EXPECT_EQ(WriteJSON(*form),
            R"({"type":"Customer.TCustomer","id":1,"fields":{"FName":"Ann \"A\" \\","FAge":-42,)"
            R"("FMaritalStatus":"msEligible"}})");
  // Reads the tree directly, without passing through text, so a failure here is not one of writing
  // or parsing.
  std::unique_ptr<TCustomer> back = TBaseObject::JSONToObject<TCustomer>(form.get());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Name(), customer.Name());
  EXPECT_EQ(back->Age(), -42);
  EXPECT_EQ(back->MaritalStatus(), msEligible);
  // The class must be named because nullptr gives the template nothing to deduce it from.
  EXPECT_EQ(TBaseObject::ObjectToJSON<TCustomer>(nullptr)->ToString(), "null");
}

}  // namespace
}  // namespace ds

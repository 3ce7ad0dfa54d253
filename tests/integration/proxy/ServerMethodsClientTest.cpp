/*
 * Calls the server methods proxy against the shared server and compares the answers with the fixed
 * clock and the customers it serves. Much of it is about ownership: by default the proxy keeps a
 * JSON result and returns a borrowed one, while an owner flag of false hands the result to the
 * caller. The other tests cover errors raised by the server, customer objects built from JSON and
 * the kinds of values in a mixed list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ServerFixture.h"
#include "model/Customer.h"
#include "platform/sys/Exceptions.h"
#include "proxy/DSClientProxy.h"

namespace ds::test {
namespace {

class ServerMethodsClient : public TServerFixture {};

// Shows the unmarshaller slot that Customer fills only while it runs.
class TInspectableServerMethodsClient : public TDSServerMethodsClient {
 public:
  using TDSServerMethodsClient::TDSServerMethodsClient;
  TJSONUnMarshal* UnMarshal() const { return FUnMarshal; }
};

// The temporary customer lives until the string has been made. JSON null converts to a null
// object, so pass only JSON that holds a customer.
std::string CustomerText(const TJSONValue* json) { return TBaseObject::JSONToObject<TCustomer>(json)->ToString(); }

TEST_F(ServerMethodsClient, GetServerDateTimeReturnsTheServersClock) {
  auto connection = Open();
  TDSServerMethodsClient proxy(connection->DBXConnection());
  // These parts spell out kFixedClock from the fixture, so the two must change together.
  EXPECT_DOUBLE_EQ(proxy.GetServerDateTime(), EncodeDateTime(2026, 12, 20, 10, 30, 15, 0));
}

TEST_F(ServerMethodsClient, ExecuteJobRunsAJobAndRaisesTheServersMessageForABadOne) {
  auto connection = Open();
  TDSServerMethodsClient proxy(connection->DBXConnection());
  EXPECT_NO_THROW(proxy.ExecuteJob(1));
  const std::pair<int32_t, const char*> failures[] = {{9, "Job 9 has no command to run"},
                                                      {999, "Job 999 does not exist"}};
  for (const auto& [job, message] : failures) {
    try {
      proxy.ExecuteJob(job);
      // FAIL returns from the test, so a job that wrongly runs ends it here instead of passing
      // unnoticed.
      FAIL() << "job " << job << " ran";
    } catch (const EDSServerError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
  EXPECT_NO_THROW(proxy.ExecuteJob(2)) << "a server error leaves the command and the connection usable";
}

TEST_F(ServerMethodsClient, MVPCustomerIsKeptByTheProxyOrHandedOverByTheOwnerFlag) {
  auto connection = Open();
  // Declared outside the block so that it outlives both proxies. The borrowed value is read inside
  // the block, because it belongs to the proxy that made it.
  TOwnedOrBorrowed<TJSONValue> handed;
  {
    TDSServerMethodsClient keeping(connection->DBXConnection());
    TOwnedOrBorrowed<TJSONValue> kept = keeping.MVPCustomer();
    EXPECT_FALSE(kept.IsOwned());
    EXPECT_EQ(CustomerText(kept.get()), "Alice Moreau - Age: 34");

    TDSServerMethodsClient leaving(connection->DBXConnection(), false);
    handed = leaving.MVPCustomer();
    EXPECT_TRUE(handed.IsOwned());
  }
  EXPECT_EQ(CustomerText(handed.get()), "Alice Moreau - Age: 34") << "the caller's value outlives the proxy";
}

TEST_F(ServerMethodsClient, CustomerReturnsANewObjectAndClearsTheUnmarshallerSlot) {
  auto connection = Open();
  // Customer returns a unique_ptr whichever way the flag is set, so both settings must give the
  // same result and leave the slot null.
  for (bool owner : {true, false}) {
    TInspectableServerMethodsClient proxy(connection->DBXConnection(), owner);
    EXPECT_EQ(proxy.UnMarshal(), nullptr);
    std::unique_ptr<TCustomer> customer = proxy.Customer();
    ASSERT_NE(customer, nullptr);
    EXPECT_EQ(customer->ToString(), "Alice Moreau - Age: 34");
    EXPECT_EQ(customer->MaritalStatus(), msMarried);
    EXPECT_EQ(proxy.UnMarshal(), nullptr);
    // The first customer is still alive here, so its address cannot be reused and differing
    // pointers prove that there are two objects.
    std::unique_ptr<TCustomer> second = proxy.Customer();
    EXPECT_NE(second.get(), customer.get()) << "each call builds a new customer";
  }
}

TEST_F(ServerMethodsClient, ListofCustomerStaysUsableUntilTheOwningProxyGoes) {
  auto connection = Open();
  TOwnedOrBorrowed<TJSONArray> handed;
  {
    TDSServerMethodsClient keeping(connection->DBXConnection());
    TOwnedOrBorrowed<TJSONArray> list = keeping.ListofCustomer();
    EXPECT_FALSE(list.IsOwned());
    // The proxy still holds the borrowed list, so a call that replaced its results would show up
    // in the checks below.
    keeping.GetServerDateTime();  // another method's call leaves this result alone
    ASSERT_EQ(list->Size(), 3);
    std::vector<std::string> texts;
    for (int i = 0; i < list->Size(); ++i) texts.push_back(CustomerText(list->Get(i)));
    EXPECT_EQ(texts, (std::vector<std::string>{"Alice Moreau - Age: 34", "Bruno Lindqvist - Age: 27",
                                               "Chiara Basile - Age: 45"}));
    TDSServerMethodsClient leaving(connection->DBXConnection(), false);
    handed = leaving.ListofCustomer();
    EXPECT_TRUE(handed.IsOwned());
  }
  // Checked first, because calling Size through an empty holder would dereference null.
  ASSERT_TRUE(handed);
  EXPECT_EQ(handed->Size(), 3);
}

TEST_F(ServerMethodsClient, ListofDifferentTypesKeepsEachValuesKindAndText) {
  auto connection = Open();
  TDSServerMethodsClient proxy(connection->DBXConnection());
  TOwnedOrBorrowed<TJSONArray> list = proxy.ListofDifferentTypes();
  std::vector<std::string> kinds, texts;
  for (int i = 0; i < list->Size(); ++i) {
    kinds.push_back(list->Get(i)->ClassName());
    texts.push_back(list->Get(i)->ToString());
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"TJSONString", "TJSONString", "TJSONNumber", "TJSONNumber",
                                             "TJSONNumber", "TJSONTrue", "TJSONFalse", "TJSONObject", "TJSONNull",
                                             "TJSONArray"}));
  // Going through a double would drop the trailing zero and give 2.5, so this shows that the
  // original text is kept.
  EXPECT_EQ(texts[2], "2.50") << "a number keeps the text it was sent as";
  EXPECT_EQ(texts[7], "{\"name\":\"Alice\",\"age\":34}");
}

}  // namespace
}  // namespace ds::test

/*
 * Calls the registered server methods by name through the fixture and checks the values they
 * return and the rows they leave in the store. The tests start from the temporary store's initial
 * data, and two helpers change it through ApplyChanges to reach the cases that data does not
 * offer: a job with an unknown command and a store with no customers. JSON results are compared
 * both as exact text and as objects rebuilt from it.
 */
#include "model/Customer.h"
#include "server/classes/JobRunner.h"
#include "ServerClassesFixture.h"

using namespace ds;
using namespace ds::server;
using wire::TDataType;
using wire::TWireValue;

namespace {

class ServerMethodsTest : public server::test::ServerClassesFixture {
 protected:
  // Reads the job's current row first, because the change carries the old cells beside the new
  // ones. The job must exist, otherwise the old side stays empty.
  void SetJobCommand(int64_t jobId, TStoreValue command) {
    std::vector<std::optional<TStoreValue>> old;
    Store().SelectRows(JobTable(), {{{0, jobId}}, 0, 1, {}}, [&](const TStoreRow& row) {
      for (const auto& cell : row) old.push_back(cell);
      return false;
    });
    // Only the fourth cell, the command, gets a new value; the other three are left as nullopt.
    TRowChange change{TUpdateKind::Modify, old, {std::nullopt, std::nullopt, std::nullopt, command}};
    ASSERT_EQ(Store().ApplyChanges(JobTable(), {change}, 0).ErrorCount, 0);
  }
  // Each deletion gives the customer's four values as just read for the old side and four empty
  // cells for the new side. The integers are widened to int64_t to fit the store's value type.
  void DeleteCustomers() {
    std::vector<TRowChange> changes;
    for (const auto& c : Store().ListCustomers())
      changes.push_back({TUpdateKind::Delete,
                         {int64_t{c.Id}, c.Name, int64_t{c.Age}, int64_t{c.MaritalStatus}},
                         std::vector<std::optional<TStoreValue>>(4)});
    ASSERT_EQ(Store().ApplyChanges(CustomerTable(), changes, 0).ErrorCount, 0);
  }
};

}  // namespace

TEST_F(ServerMethodsTest, ServerDateTimeComesFromTheServerClock) {
  auto result = Call("TDSServerMethods.GetServerDateTime");
  EXPECT_EQ(result.Result().Type(), TDataType::DateTime);
  EXPECT_DOUBLE_EQ(result.Result().AsDateTime(), EncodeDateTime(2026, 12, 20, 6, 30, 15, 0));
}

TEST_F(ServerMethodsTest, ExecuteJobRunsOnlyBuiltInCommands) {
  Call("TDSServerMethods.ExecuteJob", {TWireValue::Int32(2)});
  Call("TDSServerMethods.ExecuteJob", {TWireValue::Int32(1)});
  auto runs = Store().ListJobRuns();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].Cmd, "count-employees");
  EXPECT_EQ(runs[0].Result, "30 employees");
  EXPECT_EQ(runs[1].Cmd, "noop");

  // Text that a shell would run is only looked up as a command name here: job 5 ends in an
  // "unknown command" error that quotes it.
  SetJobCommand(5, std::string("rm -rf /tmp/x; echo"));
  struct Case { int32_t id; const char* message; };
  // Covers the separate refusals: ids with no job (99 and 0), a job without a command (9) and a
  // job whose command is not known (5).
  for (Case c : {Case{99, "Job 99 does not exist"}, Case{0, "Job 0 does not exist"},
                 Case{9, "Job 9 has no command to run"},
                 Case{5, "Job 5 has an unknown command 'rm -rf /tmp/x; echo'"}}) {
    try {
      Call("TDSServerMethods.ExecuteJob", {TWireValue::Int32(c.id)});
      ADD_FAILURE() << c.message;
    } catch (const EJobError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  EXPECT_THROW(Call("TDSServerMethods.ExecuteJob"), EJobError);  // null id reads as 0
  // Still the two runs from the start of the test, so a refused job leaves no run record.
  EXPECT_EQ(Store().ListJobRuns().size(), 2u);
}

TEST_F(ServerMethodsTest, CustomersTravelInTheirTransferForm) {
  auto mvp = Call("TDSServerMethods.MVPCustomer");
  // Compares the whole text, so renaming a field, reordering the fields or writing the marital
  // status as a number would fail here.
  EXPECT_EQ(mvp.Result().AsJSON().ToString(),
            R"({"type":"Customer.TCustomer","id":1,"fields":{"FName":"Alice Moreau","FAge":34,"FMaritalStatus":"msMarried"}})");
  auto single = Call("TDSServerMethods.Customer");
  auto customer = TBaseObject::JSONToObject<TCustomer>(&single.Result().AsJSON());
  ASSERT_TRUE(customer);
  EXPECT_EQ(customer->ToString(), "Alice Moreau - Age: 34");

  auto list = Call("TDSServerMethods.ListofCustomer");
  // The array pointer refers to a value held by list, so list has to stay alive for as long as
  // array is used.
  const auto* array = list.Result().AsJSON().As<TJSONArray>();
  ASSERT_TRUE(array);
  ASSERT_EQ(array->Size(), 3);
  std::vector<std::string> texts;
  for (int i = 0; i < array->Size(); ++i) texts.push_back(TBaseObject::JSONToObject<TCustomer>(array->Get(i))->ToString());
  EXPECT_EQ(texts, (std::vector<std::string>{"Alice Moreau - Age: 34", "Bruno Lindqvist - Age: 27",
                                             "Chiara Basile - Age: 45"}));
  // ToString() shows only name and age, so the marital status needs a check of its own after the
  // round trip.
  EXPECT_EQ(TBaseObject::JSONToObject<TCustomer>(array->Get(2))->MaritalStatus(), msEligible);
}

// The three methods express "nobody" differently, and clients can tell them apart: a JSON null
// value, a null result that still has the JSONValue type, and an array of size 0.
TEST_F(ServerMethodsTest, NoCustomersGiveJSONNullNullAndAnEmptyArray) {
  DeleteCustomers();
  EXPECT_TRUE(Call("TDSServerMethods.MVPCustomer").Result().AsJSON().Is<TJSONNull>());
  auto single = Call("TDSServerMethods.Customer");
  EXPECT_EQ(single.Result().Type(), TDataType::JSONValue);
  EXPECT_TRUE(single.Result().IsNull());
  EXPECT_EQ(Call("TDSServerMethods.ListofCustomer").Result().AsJSON().ToString(), "[]");
}

// The exact text also pins how numbers are written: 2.50 keeps its trailing zero.
TEST_F(ServerMethodsTest, DifferentTypesHoldEveryKindOfValue) {
  auto result = Call("TDSServerMethods.ListofDifferentTypes");
  EXPECT_EQ(result.Result().AsJSON().ToString(),
            R"(["DataServer","abc",2.50,42,-7.125,true,false,{"name":"Alice","age":34},null,[1,"two"]])");
  const auto* array = result.Result().AsJSON().As<TJSONArray>();
  ASSERT_TRUE(array);
  // Index 2 is the 2.50 element, which must be a real JSON number despite its fixed two decimals.
  EXPECT_TRUE(array->Get(2)->Is<TJSONNumber>());
}

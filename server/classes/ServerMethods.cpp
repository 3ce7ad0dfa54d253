/*
 * Serves stored customers as JSON, runs jobs and builds a fixed list of mixed JSON values, then
 * publishes all this to remote callers. Register wraps each method in a handler that calls the
 * shared TDSServerMethods object, or its static method, and puts any answer into the call's
 * result. Customer records pass from the store through CustomerToJSON, which throws on a marital
 * status outside the enum. The job runner works on the same store object as the customer methods.
 */
#include "server/classes/ServerMethods.h"

#include "model/Customer.h"

namespace ds::server {

using wire::TDataType;
using wire::TParamDirection;
using wire::TWireValue;

TJSONValuePtr CustomerToJSON(const TCustomerRecord& record) {
  TCustomer customer;
  customer.SetName(record.Name);
  customer.SetAge(record.Age);
  // The cast below checks nothing, so the stored number is held to the enum's two ends first. The
  // exception also ends ListofCustomer: one bad record means no list at all, not a shorter one.
  if (record.MaritalStatus < msMarried || record.MaritalStatus > msEligible)
    throw EConversionError("Customer " + std::to_string(record.Id) + " has an unknown marital status");
  customer.SetMaritalStatus(static_cast<TMaritalStatus>(record.MaritalStatus));
  return TBaseObject::ObjectToJSON(&customer);
}

// store goes to two members, so it must not be moved into the first. log may be null and is not
// owned; it has to outlive this object.
TDSServerMethods::TDSServerMethods(std::shared_ptr<ISampleRecords> store, std::function<TDateTime()> now, TServerLog* log)
    : FStore(store), FNow(std::move(now)), FJobs(store), FLog(log) {}

void TDSServerMethods::ExecuteJob(int32_t jobId, const TAuditEntry* audit) {
  std::string result = FJobs.Run(jobId, audit);
  // Reached only when Run returns: an exception from it goes to the caller and no line is logged
  // here.
  if (FLog) FLog->Info("Job " + std::to_string(jobId) + ": " + result);
}

TJSONValuePtr TDSServerMethods::MVPCustomer() {
  auto customers = FStore->ListCustomers();
  if (customers.empty()) return std::make_unique<TJSONNull>();
  return CustomerToJSON(customers.front());
}

TJSONValuePtr TDSServerMethods::Customer() {
  auto customers = FStore->ListCustomers();
  // With no customers, jsonResult in Register turns this null pointer into a Null wire value,
  // while MVPCustomer's TJSONNull travels as a JSON value.
  if (customers.empty()) return nullptr;
  return CustomerToJSON(customers.front());
}

TJSONValuePtr TDSServerMethods::ListofCustomer() {
  auto list = std::make_unique<TJSONArray>();
  for (const auto& customer : FStore->ListCustomers()) list->Add(CustomerToJSON(customer));
  return list;
}

TJSONValuePtr TDSServerMethods::ListofDifferentTypes() {
  auto list = std::make_unique<TJSONArray>();
  list->Add(std::make_unique<TJSONString>("DataServer"));
  list->Add(std::make_unique<TJSONString>("abc"));
  // Given as text, so the trailing zero is passed along; a double could not carry it.
  list->Add(TJSONNumber::FromText("2.50"));
  list->Add(std::make_unique<TJSONNumber>(int64_t{42}));
  list->Add(TJSONNumber::FromText("-7.125"));
  list->Add(std::make_unique<TJSONTrue>());
  list->Add(std::make_unique<TJSONFalse>());
  auto object = std::make_unique<TJSONObject>();
  object->AddPair("name", std::string("Alice"));
  object->AddPair("age", std::make_unique<TJSONNumber>(int64_t{34}));
  list->Add(std::move(object));
  list->Add(std::make_unique<TJSONNull>());
  auto array = std::make_unique<TJSONArray>();
  array->Add(std::make_unique<TJSONNumber>(int64_t{1}));
  array->Add(std::make_unique<TJSONString>("two"));
  list->Add(std::move(array));
  return list;
}

void TDSServerMethods::Register(TMethodRegistry& registry, std::shared_ptr<TDSServerMethods> methods) {
  const std::string kClass = "TDSServerMethods";
  // The handlers capture this shared pointer by value, which keeps the object alive for as long as
  // a handler that uses it exists.
  auto m = methods;
  auto jsonResult = [](TMethodContext& c, TJSONValuePtr value) {
    c.SetResult(value ? TWireValue::JSON(std::move(value)) : TWireValue::Null(TDataType::JSONValue));
  };
  const std::vector<TParamInfo> returnsJSON{{"ReturnValue", TDataType::JSONValue, TParamDirection::Return}};
  registry.Register(kClass, "GetServerDateTime", {{"ReturnValue", TDataType::DateTime, TParamDirection::Return}},
                    [m](TMethodContext& c) { c.SetResult(TWireValue::DateTime(m->GetServerDateTime())); });
  registry.Register(kClass, "ExecuteJob", {{"JobId", TDataType::Int32, TParamDirection::In}},
                    [m](TMethodContext& c) {
                      const TWireValue& id = c.Input(0);
                      const TAuditEntry audit = c.Audit("job");
                      // A null id runs as job 0. The audit entry is a local of this handler, so
                      // its address is good only until ExecuteJob returns.
                      m->ExecuteJob(id.IsNull() ? 0 : id.AsInt32(), &audit);
                    },
                    true);
  registry.Register(kClass, "MVPCustomer", returnsJSON,
                    [m, jsonResult](TMethodContext& c) { jsonResult(c, m->MVPCustomer()); });
  registry.Register(kClass, "Customer", returnsJSON,
                    [m, jsonResult](TMethodContext& c) { jsonResult(c, m->Customer()); });
  registry.Register(kClass, "ListofCustomer", returnsJSON,
                    [m, jsonResult](TMethodContext& c) { jsonResult(c, m->ListofCustomer()); });
  registry.Register(kClass, "ListofDifferentTypes", returnsJSON,
                    [jsonResult](TMethodContext& c) { jsonResult(c, ListofDifferentTypes()); });
}

}  // namespace ds::server

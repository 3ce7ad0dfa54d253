/*
 * Uses the connection's PrepareCount to check that a proxy prepares a method on its first call and
 * reuses the prepared command on the next. A table pairs method names with closures that build a
 * new proxy and call the method twice. The loop runs each closure two times and expects the count
 * to go up by one per run.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ServerFixture.h"
#include "platform/db/Params.h"
#include "platform/dbx/DBXMemoryReader.h"
#include "proxy/DSClientProxy.h"

namespace ds::test {
namespace {

class PrepareOnce : public TServerFixture {};

// Builds a reader with one column and one row. InsertAsDBXReader takes it over as a temporary, so
// two calls need two readers.
std::unique_ptr<TDBXReader> OneDepartment() {
  TDBXValueType column;
  column.Name = "DEPARTMENT";
  column.DataType = TDBXDataType::AnsiString;
  auto reader = std::make_unique<TDBXMemoryReader>(std::vector<TDBXValueType>{column});
  reader->AddRow()[0].SetAnsiString("Prepared once");
  return reader;
}

class TQuietCallback : public TDBXCallback {
 public:
  // An override hides the base's other Execute overloads, so the using-declaration below brings
  // them back.
  TJSONValuePtr Execute(const TJSONValue*) override { return nullptr; }
  using TDBXCallback::Execute;
};

// Each method is called twice on each of two proxies; the connection counts what goes to the
// server as a prepare.
TEST_F(PrepareOnce, EveryMethodIsPreparedOncePerProxyAndReusedAfterwards) {
  auto connection = Open();
  TDBXConnection* dbx = connection->DBXConnection();
  // StartBackup is given a raw pointer, so this reference keeps the callback alive for the whole
  // test.
  TDBXCallbackRef callback(NewCallback<TQuietCallback>());
  using TCall = std::function<void(TDBXConnection*)>;
  // The proxy lives inside the lambda, so running a case a second time means a second proxy. With
  // the owner flag false, returned JSON values belong to the caller and are freed as they are
  // discarded.
  auto methods = [](TDBXConnection* c, auto call) { TDSServerMethodsClient p(c, false); call(p); call(p); };
  auto departments = [](TDBXConnection* c, auto call) { TDepartmentClient p(c, true); call(p); call(p); };
  const std::pair<const char*, TCall> cases[] = {
      {"GetServerDateTime", [&](auto c) { methods(c, [](auto& p) { p.GetServerDateTime(); }); }},
      {"ExecuteJob", [&](auto c) { methods(c, [](auto& p) { p.ExecuteJob(1); }); }},
      {"MVPCustomer", [&](auto c) { methods(c, [](auto& p) { p.MVPCustomer(); }); }},
      {"Customer", [&](auto c) { methods(c, [](auto& p) { p.Customer(); }); }},
      {"ListofCustomer", [&](auto c) { methods(c, [](auto& p) { p.ListofCustomer(); }); }},
      {"ListofDifferentTypes", [&](auto c) { methods(c, [](auto& p) { p.ListofDifferentTypes(); }); }},
      {"DepartmentDefault", [&](auto c) { departments(c, [](auto& p) { p.DepartmentDefault(); }); }},
      {"DepartmentOrderByID", [&](auto c) { departments(c, [](auto& p) { p.DepartmentOrderByID(); }); }},
      {"DepartmentOrderByName", [&](auto c) { departments(c, [](auto& p) { p.DepartmentOrderByName(); }); }},
      {"OrderByField", [&](auto c) { departments(c, [](auto& p) { p.OrderByField(); }); }},
      {"GetDepartmentsOrderBy", [&](auto c) { departments(c, [](auto& p) { p.GetDepartmentsOrderBy(); }); }},
      {"GetDepartments", [&](auto c) { departments(c, [](auto& p) { p.GetDepartments(); }); }},
      {"Insert",
       [&](auto c) {
         // Insert takes ownership of the parameters, so they are built anew inside the call.
         departments(c, [](auto& p) {
           auto params = std::make_unique<TParams>();
           params->CreateParam(ftString, "DEPARTMENT", ptInput)->SetValue(TVariant("Prepared once"));
           p.Insert(std::move(params));
         });
       }},
      {"InsertAsDBXReader", [&](auto c) { departments(c, [](auto& p) { p.InsertAsDBXReader(OneDepartment()); }); }},
      {"StartBackup",
       [&](auto c) {
         TDSServerBatchClient p(c);
         p.StartBackup(callback.get(), "prepared-once.bak");
         p.StartBackup(callback.get(), "prepared-once.bak");
       }},
  };
  for (const auto& [name, call] : cases) {
    SCOPED_TRACE(name);
    // The count is read afresh per case, so earlier prepares do not matter. Starting from 5, the
    // first run must give 6 and the second 7; a prepare on every call would already give 7 after
    // the first.
    const int64_t before = dbx->PrepareCount();
    call(dbx);
    EXPECT_EQ(dbx->PrepareCount(), before + 1);
    call(dbx);
    EXPECT_EQ(dbx->PrepareCount(), before + 2) << "a new proxy prepares again";
  }
  // An ordering set by the cases above stays on the server after its proxy is gone, and the
  // suite's tests share that server.
  TDepartmentClient(dbx, false).DepartmentDefault();
}

TEST_F(PrepareOnce, AProxyWithoutCallsPreparesNothing) {
  auto connection = Open();
  TDBXConnection* dbx = connection->DBXConnection();
  const int64_t before = dbx->PrepareCount();
  { TDSServerMethodsClient a(dbx); TDepartmentClient b(dbx, false); TDSServerBatchClient c(dbx); }
  // The inner block has ended by now, so the check covers destroying unused proxies as well as
  // constructing them.
  EXPECT_EQ(dbx->PrepareCount(), before);
}

}  // namespace
}  // namespace ds::test

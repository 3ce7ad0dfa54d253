/*
 * Tries to build four kinds of client proxy on a null connection, with and without the owner
 * argument and once on the heap, and expects EInvalidOperation with one fixed text from each
 * attempt.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/dbx/DSAdminClient.h"
#include "platform/sys/Exceptions.h"
#include "proxy/DSClientProxy.h"

namespace ds {
namespace {

TEST(DSAdminClient, EveryProxyRefusesANullConnectionWithTheExactMessage) {
  // The constructions are wrapped in lambdas so that they run inside the try below, under their
  // own trace name, and not while the table is being filled.
  const std::pair<const char*, std::function<void()>> constructions[] = {
      {"TDSAdminClient", [] { TDSAdminClient proxy(nullptr); }},
      {"TDSAdminClient owner false", [] { TDSAdminClient proxy(nullptr, false); }},
      {"TDSServerMethodsClient", [] { TDSServerMethodsClient proxy(nullptr); }},
      {"TDSServerMethodsClient owner false", [] { TDSServerMethodsClient proxy(nullptr, false); }},
      {"TDepartmentClient", [] { TDepartmentClient proxy(nullptr); }},
      {"TDepartmentClient owner false", [] { TDepartmentClient proxy(nullptr, false); }},
      {"TDSServerBatchClient", [] { TDSServerBatchClient proxy(nullptr); }},
      {"TDSServerBatchClient owner true", [] { TDSServerBatchClient proxy(nullptr, true); }},
      {"heap", [] { auto proxy = std::make_unique<TDepartmentClient>(nullptr, false); }},
  };
  for (const auto& [name, construct] : constructions) {
    SCOPED_TRACE(name);
    try {
      construct();
      // FAIL returns from the test body, so the first proxy that gets built ends the loop and
      // later entries are not tried.
      FAIL() << "a proxy was made on no connection";
    } catch (const EInvalidOperation& e) {
      EXPECT_EQ(std::string(e.what()), "Connection cannot be nil.  Make sure the connection has been opened.");
    }
  }
}

}  // namespace
}  // namespace ds

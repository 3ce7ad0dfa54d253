/*
 * Supplies the customer's display text and the description by which the JSON classes read and
 * write its three private fields under their own names.
 */
#include "Customer.h"

#include <mutex>
#include <typeindex>

#include "platform/json/JSONClassRegistry.h"

namespace ds {

const std::vector<std::string>& MaritalStatusNames() {
  // The order must follow TMaritalStatus, because names are matched by ordinal: msEligible is 2,
  // hence the third entry.
  static const std::vector<std::string> names{"msMarried", "msEngaged", "msEligible"};
  return names;
}

std::string TCustomer::ToString() const { return FName + " - Age: " + std::to_string(FAge); }

void TCustomer::RegisterJSONClass() {
  // The initializer below and each JSON conversion call this, so repeats must do nothing.
  static std::once_flag once;
  std::call_once(once, [] {
    TJSONClassInfo info(kQualifiedName, typeid(TCustomer), [] { return std::make_unique<TCustomer>(); });
    info.String("FName", &TCustomer::FName)
        .Int32("FAge", &TCustomer::FAge)
        .Enumeration("FMaritalStatus", &TCustomer::FMaritalStatus, MaritalStatusNames());
    TJSONClassRegistry::Instance().Register(std::move(info));
  });
}

namespace {
// Also known to unmarshallers that never name TCustomer (the connection's, say).
[[maybe_unused]] const bool gRegistered = (TCustomer::RegisterJSONClass(), true);
}  // namespace

}  // namespace ds

// The transfer-form unmarshaller on any JSON value: a new object or a conversion error.
#include <cstdint>
#include <string_view>

#include "model/Customer.h"
#include "platform/json/JSON.h"
#include "platform/json/JSONUnMarshal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ds::TCustomer::RegisterJSONClass();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ds::TJSONValuePtr value = ds::TJSONObject::ParseJSONValue(text);
  if (!value) return 0;
  ds::TJSONUnMarshal unmarshal;
  try {
    ds::TObjectPtr object = unmarshal.Unmarshal(value.get());
    if (auto* customer = dynamic_cast<ds::TCustomer*>(object.get())) (void)customer->ToString();
  } catch (const ds::Exception&) {
  }
  return 0;
}

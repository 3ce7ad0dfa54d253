// The JSON parser on any text: it returns a value or null, never crashes; what it returns
// writes back as JSON that parses to the same text again. The check that builds nothing
// accepts exactly the same texts.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/json/JSON.h"
#include "platform/json/JSONEvents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ds::TJSONValuePtr value = ds::TJSONObject::ParseJSONValue(text);
  if (ds::IsValidJSONText(text) != (value != nullptr)) std::abort();
  if (!value) return 0;
  const std::string written = ds::WriteJSON(*value);
  ds::TJSONValuePtr again = ds::TJSONObject::ParseJSONValue(written);
  if (!again || ds::WriteJSON(*again) != written) std::abort();
  if (value->Clone()->ToString() != value->ToString()) std::abort();
  (void)value->Value();
  return 0;
}

// The providers' readers of client data: the delta of AS_ApplyUpdates and the parameter
// list of AS_GetRecords, against every provider's table. The first byte picks the provider.
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/json/JSON.h"
#include "platform/sys/Exceptions.h"
#include "server/providers/DeltaReader.h"
#include "server/providers/ProviderCatalogue.h"

namespace {

std::vector<const ds::server::TProviderDef*> AllProviders() {
  std::vector<const ds::server::TProviderDef*> all;
  for (const auto& cls : ds::server::ProviderClasses())
    for (const auto& provider : cls.Providers) all.push_back(&provider);
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<const ds::server::TProviderDef*> providers = AllProviders();
  if (size < 1 || providers.empty()) return 0;
  const ds::server::TProviderDef& provider = *providers[data[0] % providers.size()];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  ds::TJSONValuePtr value = ds::TJSONObject::ParseJSONValue(text);
  if (!value) return 0;
  try {
    (void)ds::server::ReadDelta(text, *provider.Table);
  } catch (const ds::Exception&) {
  }
  try {
    (void)ds::server::ReadProviderParams(value.get(), *provider.Table, provider.Params);
  } catch (const ds::Exception&) {
  }
  return 0;
}

// The providers' readers of client data: the delta of AS_ApplyUpdates and the parameter
// list of AS_GetRecords, against every provider's table. The first byte picks the provider.
// The delta read whole and the delta read in batches must come to the same changes or the
// same fault.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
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

// The changes read, or the fault's message.
struct TReadOutcome {
  std::optional<ds::server::TChangeList> Changes;
  std::string Fault;
};

TReadOutcome ReadWhole(std::string_view text, const ds::server::TTableDef& table) {
  try {
    return {ds::server::ReadDelta(text, table), {}};
  } catch (const ds::Exception& e) {
    return {std::nullopt, e.Message()};
  }
}

TReadOutcome ReadInBatches(std::string_view text, const ds::server::TTableDef& table, size_t batchSize) {
  ds::server::TChangeBatches batches;
  ds::server::ReadDeltaInBatches(text, table, batches, batchSize);
  try {
    return {ds::server::GatherChanges(batches), {}};
  } catch (const ds::Exception& e) {
    return {std::nullopt, e.Message()};
  }
}

bool Same(const TReadOutcome& a, const TReadOutcome& b) {
  if (a.Changes.has_value() != b.Changes.has_value() || a.Fault != b.Fault) return false;
  if (!a.Changes) return true;
  if (a.Changes->Size() != b.Changes->Size()) return false;
  for (size_t i = 0; i < a.Changes->Size(); ++i) {
    const ds::server::TRowChange x = a.Changes->At(i);
    const ds::server::TRowChange& y = b.Changes->At(i);
    if (x.Kind != y.Kind || x.OldValues != y.OldValues || x.NewValues != y.NewValues) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<const ds::server::TProviderDef*> providers = AllProviders();
  if (size < 1 || providers.empty()) return 0;
  const ds::server::TProviderDef& provider = *providers[data[0] % providers.size()];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (!Same(ReadWhole(text, *provider.Table), ReadInBatches(text, *provider.Table, 1 + data[0] / 64))) std::abort();
  ds::TJSONValuePtr value = ds::TJSONObject::ParseJSONValue(text);
  if (!value) return 0;
  try {
    (void)ds::server::ReadProviderParams(value.get(), *provider.Table, provider.Params);
  } catch (const ds::Exception&) {
  }
  return 0;
}

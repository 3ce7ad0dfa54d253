/*
 * Builds the class list once, on first use, and searches it in order; the list is never changed
 * afterwards, so the pointers FindProvider returns stay valid until static destruction.
 */
#include "server/providers/ProviderCatalogue.h"

namespace ds::server {

const std::vector<TProviderClassDef>& ProviderClasses() {
  static const std::vector<TProviderClassDef> classes{
      {"TDMMainServerModule", {{"DSPJob", &JobTable(), {}}, {"DSPBench", &BenchTable(), {}}}},
      {"TEmployeeServerRDM",
       {{"DSPCountry", &CountryTable(), {}}, {"DSPEmployee", &EmployeeTable(), {"JOB_COUNTRY"}}}},
      {"TLookupServerRDM", {}},
  };
  return classes;
}

const TProviderDef* FindProvider(std::string_view className, std::string_view providerName) {
  for (const auto& serverClass : ProviderClasses()) {
    if (serverClass.ClassName != className) continue;
    for (const auto& provider : serverClass.Providers)
      if (provider.Name == providerName) return &provider;
  }
  // An unknown class and a class without providers, such as TLookupServerRDM, both end here.
  return nullptr;
}

}  // namespace ds::server

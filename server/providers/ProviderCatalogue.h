#pragma once
// The fixed list of server classes that host providers, their providers and what each
// provider reads and writes. Client text only ever selects an entry of this list.
#include <string>
#include <string_view>
#include <vector>

#include "server/store/TableDef.h"

namespace ds::server {

/// One provider: its name, its table and the parameters that may restrict its rows.
struct TProviderDef {
  std::string_view Name;                   ///< e.g. "DSPJob"
  const TTableDef* Table;                  ///< the table it reads and writes
  std::vector<std::string_view> Params;    ///< accepted parameter names (fields of the table)
};

/// A server class with its providers (possibly none).
struct TProviderClassDef {
  std::string_view ClassName;              ///< e.g. "TDMMainServerModule"
  std::vector<TProviderDef> Providers;     ///< by name
};

/// Every server class that hosts providers.
const std::vector<TProviderClassDef>& ProviderClasses();
/// The provider of that class by name (exact), or null.
const TProviderDef* FindProvider(std::string_view className, std::string_view providerName);

}  // namespace ds::server

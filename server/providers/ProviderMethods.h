#pragma once
// AS_GetRecords and AS_ApplyUpdates under every server class of the provider catalogue.
#include <memory>

#include "server/core/MethodRegistry.h"
#include "server/store/AuditTrail.h"
#include "server/store/CatalogueStore.h"

namespace ds::server {

/// grMetaData: the client wants the structure (it always comes).
inline constexpr int32_t grMetaData = 1;
/// grReset: the client is done with the provider; answer with no rows.
inline constexpr int32_t grReset = 2;

/// Registers the provider methods of every catalogue class on the store's tables, recording
/// applies in its audit trail.
void RegisterProviderMethods(TMethodRegistry& registry, std::shared_ptr<ICatalogueStore> store,
                             std::shared_ptr<IAuditTrail> audit);

/// The body of "CLASS.AS_GetRecords" (public so tests can call it without a session).
void ProviderGetRecords(std::shared_ptr<ICatalogueStore> store, std::string_view className, TMethodContext& context);
/// The body of "CLASS.AS_ApplyUpdates".
void ProviderApplyUpdates(ICatalogueStore& store, IAuditTrail& trail, std::string_view className, TMethodContext& context);

}  // namespace ds::server

#pragma once
// Reads the JSON delta of AS_ApplyUpdates into changes of one catalogue table, refusing
// the whole delta at its first fault.
#include <string_view>
#include <vector>

#include "platform/json/JSON.h"
#include "server/store/ChangeBatches.h"
#include "server/store/ChangeList.h"
#include "server/store/TableDef.h"

namespace ds::server {

/// The most changes one delta may carry.
inline constexpr size_t kMaxDeltaChanges = 1000000;

/// {"Changes":[{"UpdateKind":..., "Old":{...}, "New":{...}}, ...]} as changes of table,
/// read from the JSON text in one pass, without a tree; raises EDatabaseError naming the
/// first fault in delta order (unknown field or kind, missing part, wrong type), or the
/// count when there are more than kMaxDeltaChanges.
TChangeList ReadDelta(std::string_view json, const TTableDef& table);

/// ReadDelta handing the changes over in batches of about batchSize as they are read, for
/// a store that writes them meanwhile. Always ends the batches: with ReadDelta's error when
/// the delta is refused, after which every change pushed is void.
void ReadDeltaInBatches(std::string_view json, const TTableDef& table, TChangeBatches& batches, size_t batchSize);

/// A parameter list of AS_GetRecords (null or [{"Name","DataType","Value"}, ...]) as row
/// matches; only the names in accepted may appear ("Parameter 'X' not found" otherwise).
std::vector<TFieldMatch> ReadProviderParams(const TJSONValue* params, const TTableDef& table,
                                            const std::vector<std::string_view>& accepted);

}  // namespace ds::server

#pragma once
// The JSON answer of AS_ApplyUpdates.
#include "platform/json/JSON.h"
#include "server/store/RowChange.h"
#include "server/store/TableDef.h"

namespace ds::server {

/// {"ErrorCount":n,"RolledBack":b,"Errors":[{"Index","Message","Context","Current"}, ...]}.
TJSONValuePtr ApplyAnswer(const TApplyResult& result, const TTableDef& table);

}  // namespace ds::server

#pragma once
// The keys a delta touches, as the audit trail records them.
#include <functional>
#include <string>
#include <vector>

#include "server/core/AuditEntry.h"

#include "server/store/ChangeList.h"
#include "server/store/TableDef.h"

namespace ds::server {

/// Makes the audit entry of an apply from its outcome, its number of changes and their keys
/// (text, in delta order); the entry is written in the apply's own transaction, just before
/// the commit.
using TApplyAudit =
    std::function<TAuditEntry(const TApplyResult& result, size_t changes, const std::string& keys)>;

/// About how long the text of the keys of that many changes is (to reserve it at once).
inline size_t ChangeKeysSizeHint(size_t changes) { return changes * 8 + 16; }
/// Appends the key of each change (its original key, an insert's new one) as JSON values,
/// comma separated, in delta order; a key of several fields is an array.
void AppendChangeKeys(const TTableDef& table, const TChangeList& changes, std::string& out);
/// entry with the keys added to its detail (" keys=[...]").
TAuditEntry WithKeys(const TAuditEntry& entry, const std::vector<std::string>& keys);
/// Appends text as a JSON string.
void AppendJSONString(std::string_view text, std::string& out);

}  // namespace ds::server

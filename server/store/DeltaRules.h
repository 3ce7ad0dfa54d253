#pragma once
// The checks of a delta that hold whatever database stores it: the shape and kinds of each
// change (the row rules are in ChangeRules.h), and the fields a change writes and matches.
#include <string>
#include <vector>

#include "server/store/ChangeList.h"
#include "server/store/RowChange.h"
#include "server/store/TableDef.h"

namespace ds::server {

/// Raises EDatabaseError when a change does not fit the table: wrong cell count, a cell of
/// the wrong kind, or an "in where" field without its original value.
void CheckChangeShape(const TTableDef& table, const TRowChange& change, size_t index);
void CheckChangeShape(const TTableDef& table, const TChangeView& change, size_t index);
/// The fields a change writes, into fields: given in values and written by updates.
void WrittenFields(const TTableDef& table, const std::vector<std::optional<TStoreValue>>& values,
                   std::vector<int>& fields);
void WrittenFields(const TTableDef& table, const std::vector<TCellView>& values, std::vector<int>& fields);
/// The "in where" fields, whose original values must match.
std::vector<int> WhereFields(const TTableDef& table);

/// The reasons shown for a change that breaks a table rule.
inline constexpr const char* kKeyViolationMessage = "Key violation: a row with this key already exists";
inline constexpr const char* kReferenceMessage = "The change breaks a reference between tables";
inline constexpr const char* kRequiredMessage = "A required field has no value";
inline constexpr const char* kRangeMessage = "A value is out of the allowed range";

}  // namespace ds::server

#pragma once
// The rules every store holds a changed row to before writing it, whatever database it is:
// required fields, text lengths and what an ANSI column can hold.
#include <optional>
#include <string>
#include <vector>

#include "server/store/ChangeList.h"
#include "server/store/StoreValue.h"
#include "server/store/TableDef.h"

namespace ds::server {

/// Checks the values an insert (every given field) or a modify (the changed fields) writes;
/// returns the reason for refusing the change, empty when it may be written. A required
/// field must not be null or empty text; text must fit its size and, in an ANSI field, the
/// ANSI code page.
std::string CheckChangeRules(const TTableDef& table, const std::vector<std::optional<TStoreValue>>& values,
                             bool insert);
std::string CheckChangeRules(const TTableDef& table, const std::vector<TCellView>& values, bool insert);

/// The reason for refusing text that the ANSI code page cannot hold.
std::string NotInCodePageReason(std::string_view fieldName);
/// True when text holds a NUL character, which PostgreSQL's text cannot hold: refused on
/// every store alike (NulCharacterReason), so that both answer the same.
bool HoldsNulCharacter(std::string_view text);
std::string NulCharacterReason(std::string_view fieldName);
/// True for -0: SQLite keeps no sign of zero, so no store takes it (NegativeZeroReason)
/// rather than one reading back 0 and the other -0.
bool IsNegativeZero(double value);
std::string NegativeZeroReason(std::string_view fieldName);

}  // namespace ds::server

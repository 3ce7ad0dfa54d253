#pragma once
// Reads the rows a client sends to TDepartment.Insert into department values, applying
// the table's rules to each: what breaks one refuses the whole call with its reason.
#include <vector>

#include "platform/wire/WireValue.h"
#include "server/store/StoreRecords.h"

namespace ds::server {

/// The department values of every row; raises EDatabaseError with the rule that a row
/// breaks (unknown or repeated column, empty DEPARTMENT, BUDGET not a number, ...).
std::vector<TDepartmentValues> ReadDepartmentRows(const wire::TWireReader& reader);

}  // namespace ds::server

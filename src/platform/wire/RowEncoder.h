#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/wire/WireValue.h"

namespace ds::wire {

/// Appends one row's JSON array text to a chunk's rows (a comma first unless out is empty)
/// and returns the bytes added. The cells must be of their columns' types or null; raises
/// EWireProtocolError otherwise, and for a non-finite double or a reader/callback cell.
size_t AppendEncodedRow(const std::vector<TColumnDesc>& columns, const TWireRow& row, std::string& out);
/// Appends text as a JSON string: quotes around, '"', '\\' and control characters escaped.
void AppendJSONString(std::string_view text, std::string& out);
/// Appends a finite double in its shortest round-trip form, "1.0" for whole numbers.
void AppendJSONDouble(double value, std::string& out);

}  // namespace ds::wire

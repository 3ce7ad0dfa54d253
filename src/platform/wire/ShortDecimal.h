#pragma once
// Doubles with a few fraction digits (amounts, quantities, quarter hours) are the common
// case in rows: this writes them without the general shortest-form search.
#include <string>

namespace ds::wire {

/// Appends value as the general shortest round-trip text would (a whole number with ".0")
/// when it has at most four fraction digits and under fifteen significant ones, and
/// returns true; leaves out unchanged and returns false for every other value.
bool AppendShortDecimal(double value, std::string& out);

}  // namespace ds::wire

#pragma once
// One cell of a stored row: null, a whole number, a floating-point number or text.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace ds::server {

/// A cell as the store reads and writes it; monostate is SQL NULL.
using TStoreValue = std::variant<std::monostate, int64_t, double, std::string>;

/// True when the cell holds SQL NULL.
inline bool IsNull(const TStoreValue& value) { return std::holds_alternative<std::monostate>(value); }
/// The cell as text for messages: "NULL", the number or the characters.
std::string StoreValueToText(const TStoreValue& value);
/// The number of characters (code points) of UTF-8 text.
size_t Utf8Length(std::string_view text);

}  // namespace ds::server

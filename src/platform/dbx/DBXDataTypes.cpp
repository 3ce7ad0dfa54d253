/*
 * Translates the two enums to and from their names through tables indexed by the enum's numeric
 * value. The order of each table must match its enum, so a new enumerator needs its name at the
 * same position.
 */
#include "DBXDataTypes.h"

#include <array>

namespace ds {

namespace {
constexpr std::array<std::string_view, 11> kTypeNames = {
    "Unknown", "AnsiString", "WideString", "Boolean", "Int32",   "Int64",
    "Double",  "DateTime",   "JsonValue",  "Table",   "Callback"};
constexpr std::array<std::string_view, 5> kDirectionNames = {"Unknown", "Input", "Output", "InOut",
                                                            "ReturnValue"};
}  // namespace

std::string_view DataTypeName(TDBXDataType type) {
  auto index = static_cast<size_t>(type);
  // A value past the table, such as 11, gives "Unknown" instead of reading beyond the array.
  return index < kTypeNames.size() ? kTypeNames[index] : "Unknown";
}

std::optional<TDBXDataType> DataTypeFromName(std::string_view name) {
  for (size_t i = 0; i < kTypeNames.size(); ++i)
    if (kTypeNames[i] == name) return static_cast<TDBXDataType>(i);
  return std::nullopt;
}

std::string_view DirectionName(TDBXParameterDirection direction) {
  auto index = static_cast<size_t>(direction);
  return index < kDirectionNames.size() ? kDirectionNames[index] : "Unknown";
}

std::optional<TDBXParameterDirection> DirectionFromName(std::string_view name) {
  // The match is exact, letter case included; "Unknown" is in the table and so gives a value, not
  // none.
  for (size_t i = 0; i < kDirectionNames.size(); ++i)
    if (kDirectionNames[i] == name) return static_cast<TDBXParameterDirection>(i);
  return std::nullopt;
}

}  // namespace ds

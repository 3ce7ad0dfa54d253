/*
 * Translates value types and parameter directions to and from their wire names, using tables
 * indexed by the enum's value.
 */
#include "platform/wire/WireTypes.h"

#include <array>

namespace ds::wire {
namespace {

// The order must match TDataType: "double" at index 2 is TDataType::Double.
constexpr std::array<const char*, 10> kTypeNames = {
    "int32", "int64", "double", "boolean", "wstring", "astring", "datetime", "json", "reader",
    "callback"};
constexpr std::array<const char*, 4> kDirectionNames = {"in", "out", "inout", "return"};

}  // namespace

// A value outside the table throws std::out_of_range.
const char* DataTypeName(TDataType type) { return kTypeNames.at(static_cast<size_t>(type)); }

// The match is exact and case-sensitive.
std::optional<TDataType> DataTypeFromName(std::string_view name) {
  for (size_t i = 0; i < kTypeNames.size(); ++i)
    if (name == kTypeNames[i]) return static_cast<TDataType>(i);
  return std::nullopt;
}

const char* DirectionName(TParamDirection direction) {
  return kDirectionNames.at(static_cast<size_t>(direction));
}

std::optional<TParamDirection> DirectionFromName(std::string_view name) {
  for (size_t i = 0; i < kDirectionNames.size(); ++i)
    if (name == kDirectionNames[i]) return static_cast<TParamDirection>(i);
  return std::nullopt;
}

}  // namespace ds::wire

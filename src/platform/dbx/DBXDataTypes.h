#pragma once
// The value types and parameter directions of the DBX layer.
#include <cstdint>
#include <optional>
#include <string_view>

namespace ds {

/// The type of a parameter, a column or a value.
enum class TDBXDataType : uint8_t {
  Unknown = 0,
  AnsiString,   ///< bytes of the ANSI code page (Windows-1252)
  WideString,   ///< Unicode text, held as UTF-8
  Boolean,
  Int32,
  Int64,
  Double,
  DateTime,     ///< TDateTime: days since 1899-12-30
  JsonValue,
  Table,        ///< a reader of rows
  Callback,
};

/// Which way a parameter travels.
enum class TDBXParameterDirection : uint8_t {
  Unknown = 0,
  Input,
  Output,
  InOut,
  ReturnValue,
};

/// Provider flags of a column of a data packet (bit set).
namespace TDBXProviderFlag {
inline constexpr uint32_t InUpdate = 1;
inline constexpr uint32_t InWhere = 2;
inline constexpr uint32_t InKey = 4;
inline constexpr uint32_t Hidden = 8;
}  // namespace TDBXProviderFlag

/// The type's name as shown in messages and used on the wire ("Int32", "AnsiString", ...).
std::string_view DataTypeName(TDBXDataType type);
/// The type with that name; none for an unknown name.
std::optional<TDBXDataType> DataTypeFromName(std::string_view name);
/// The direction's name ("Input", "Output", "InOut", "ReturnValue", "Unknown").
std::string_view DirectionName(TDBXParameterDirection direction);
/// The direction with that name; none for an unknown name.
std::optional<TDBXParameterDirection> DirectionFromName(std::string_view name);

}  // namespace ds

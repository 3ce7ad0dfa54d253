#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ds::wire {

/// The type of a value on the wire; kept even when the value is null.
enum class TDataType : uint8_t {
  Int32,
  Int64,
  Double,
  Boolean,
  WideString,
  AnsiString,
  DateTime,
  JSONValue,
  Reader,
  Callback,
};

/// The direction of a server method's parameter; the return value comes last.
enum class TParamDirection : uint8_t { In, Out, InOut, Return };

/// The kind of argument of a callback request.
enum class TCallbackKind : uint8_t { Json, Object };

/// The wire name of a type ("int32", "wstring", ...).
const char* DataTypeName(TDataType type);
/// The type of a wire name; empty when unknown.
std::optional<TDataType> DataTypeFromName(std::string_view name);
/// The wire name of a direction ("in", "out", "inout", "return").
const char* DirectionName(TParamDirection direction);
/// The direction of a wire name; empty when unknown.
std::optional<TParamDirection> DirectionFromName(std::string_view name);
/// True when the client writes this parameter (in or inout).
inline bool IsInput(TParamDirection d) { return d == TParamDirection::In || d == TParamDirection::InOut; }
/// True when the server sends this parameter back (out, inout or return).
inline bool IsOutput(TParamDirection d) { return d != TParamDirection::In; }

/// Provider flags of a reader column (bit mask).
enum TProviderFlag : int32_t {
  pfInUpdate = 1,
  pfInWhere = 2,
  pfInKey = 4,
  pfHidden = 8,
};

}  // namespace ds::wire

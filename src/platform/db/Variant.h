#pragma once
#include <cstdint>
#include <string>
#include <variant>

#include "platform/sys/FormatSettings.h"

namespace ds {

/// The kinds a TVariant can hold; varEmpty ("not there") differs from varNull.
enum class TVarType { varEmpty, varNull, varInteger, varInt64, varDouble, varBoolean, varString, varDate };

/// A loosely typed value: field values, parameter values, old/new/current values.
class TVariant {
 public:
  /// An empty (unassigned) value.
  TVariant() = default;
  /// The null value.
  static TVariant Null();
  TVariant(int32_t value) : FValue(value) {}
  TVariant(uint32_t value) : FValue(static_cast<int64_t>(value)) {}
  TVariant(int64_t value) : FValue(value) {}
  TVariant(double value) : FValue(value) {}
  TVariant(bool value) : FValue(value) {}
  TVariant(std::string value) : FValue(std::move(value)) {}
  TVariant(const char* value) : FValue(std::string(value)) {}
  /// A date-time value (days since 1899-12-30).
  static TVariant FromDateTime(TDateTime value);

  /// The kind of value held.
  TVarType VarType() const;
  /// True for the empty ("not there") value.
  bool IsEmpty() const { return FValue.index() == 0; }
  /// True for the null value.
  bool IsNull() const { return FValue.index() == 1; }
  /// True when empty or null.
  bool IsEmptyOrNull() const { return FValue.index() <= 1; }

  /// The value as text: numbers in the general format, dates with DateTimeToStr, booleans
  /// "True"/"False"; empty and null give "".
  std::string AsString() const;
  /// As a 32-bit integer; EConvertError when the value cannot be one; empty/null give 0.
  int32_t AsInteger() const;
  /// As a 64-bit integer; EConvertError when the value cannot be one; empty/null give 0.
  int64_t AsInt64() const;
  /// As a double; EConvertError for text that is no number; empty/null give 0.
  double AsFloat() const;
  /// As a boolean ("True"/"False" texts, numbers non-zero); empty/null give false.
  bool AsBoolean() const;
  /// As a date-time; numbers are taken as days; empty/null give 0.
  TDateTime AsDateTime() const;

  /// Same kind and same value (integers of both widths compare by value).
  bool operator==(const TVariant& other) const;

 private:
  struct DateValue {
    TDateTime Value;
    bool operator==(const DateValue&) const = default;
  };
  struct NullValue {
    bool operator==(const NullValue&) const = default;
  };
  std::variant<std::monostate, NullValue, int32_t, int64_t, double, bool, std::string, DateValue> FValue;
};

}  // namespace ds

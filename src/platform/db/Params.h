#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/FieldType.h"
#include "platform/db/Variant.h"

namespace ds {

/// Direction of a parameter, numbered as the platform numbers them.
enum TParamType : int { ptUnknown = 0, ptInput, ptOutput, ptInputOutput, ptResult };

/// A named, typed value sent with a request.
class TParam {
 public:
  TParam(std::string name, TFieldType dataType, TParamType paramType)
      : FName(std::move(name)), FDataType(dataType), FParamType(paramType) {}
  /// Parameter name.
  const std::string& Name() const { return FName; }
  void SetName(std::string name) { FName = std::move(name); }
  /// Field type; set at creation and kept when a value of another kind is stored. A
  /// parameter created ftUnknown takes the type of its first value.
  TFieldType DataType() const { return FDataType; }
  void SetDataType(TFieldType type) { FDataType = type; }
  /// Direction.
  TParamType ParamType() const { return FParamType; }
  void SetParamType(TParamType type) { FParamType = type; }
  /// The value as stored (null before one is set).
  const TVariant& Value() const { return FValue; }
  /// Stores a value; the field type stays.
  void SetValue(const TVariant& value);
  /// True when no value or null.
  bool IsNull() const { return FValue.IsEmptyOrNull(); }
  /// Sets the value to null.
  void Clear() { FValue = TVariant::Null(); }
  std::string AsString() const { return FValue.AsString(); }    ///< value as text
  int32_t AsInteger() const { return FValue.AsInteger(); }     ///< value as integer
  double AsFloat() const { return FValue.AsFloat(); }          ///< value as float
  bool AsBoolean() const { return FValue.AsBoolean(); }        ///< value as boolean
  TDateTime AsDateTime() const { return FValue.AsDateTime(); } ///< value as date-time

 private:
  std::string FName;
  TFieldType FDataType;
  TParamType FParamType;
  TVariant FValue = TVariant::Null();
};

/// An ordered list of parameters; owns them.
class TParams {
 public:
  TParams() = default;
  TParams(const TParams& other);
  TParams& operator=(const TParams& other);
  /// Appends a parameter and returns it (borrowed: the list owns it).
  TParam* CreateParam(TFieldType fldType, const std::string& paramName, TParamType paramType);
  /// Number of parameters.
  int Count() const { return static_cast<int>(FItems.size()); }
  /// Parameter at index from 0; EDatabaseError when out of range.
  TParam* Items(int index) const;
  TParam* operator[](int index) const { return Items(index); }
  /// The parameter with that name (case-insensitive), or null.
  TParam* FindParam(std::string_view name) const;
  /// The parameter with that name; EDatabaseError "Parameter '%s' not found" otherwise.
  TParam* ParamByName(std::string_view name) const;
  /// Removes every parameter.
  void Clear() { FItems.clear(); }
  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

 private:
  std::vector<std::unique_ptr<TParam>> FItems;
};

}  // namespace ds

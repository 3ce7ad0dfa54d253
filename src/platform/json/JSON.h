#pragma once
// The JSON value family. Values own their children; Get and friends hand out borrowed
// pointers to values that live as long as the parent. Parsing gives an owning handle.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ds {

class TJSONValue;
using TJSONValuePtr = std::unique_ptr<TJSONValue>;
class TJSONTreeBuilder;

/// The kind of a JSON value, for dispatch without a chain of casts.
enum class TJSONKind { String, Number, True, False, Null, Object, Array };

/// Any JSON value. Value() is the plain text, ToString() the compact JSON text.
class TJSONValue {
 public:
  virtual ~TJSONValue() = default;
  /// A string's characters, a number as a double in the general format; else empty.
  virtual std::string Value() const { return {}; }
  /// Compact JSON without blanks; strings between quotes with nothing escaped.
  virtual std::string ToString() const = 0;
  /// A deep copy.
  virtual TJSONValuePtr Clone() const = 0;
  /// The class name of the value's kind ("TJSONString", "TJSONObject", ...).
  virtual const char* ClassName() const = 0;
  /// The kind of the value; a kind from outside the family is found by its base class.
  virtual TJSONKind Kind() const;
  /// True when this value is of kind T or derived from it.
  template <typename T>
  bool Is() const { return dynamic_cast<const T*>(this) != nullptr; }
  /// The value as kind T, or null when it is of another kind.
  template <typename T>
  const T* As() const { return dynamic_cast<const T*>(this); }
  template <typename T>
  T* As() { return dynamic_cast<T*>(this); }
};

/// A JSON string.
class TJSONString : public TJSONValue {
 public:
  TJSONString() = default;
  explicit TJSONString(std::string value) : FValue(std::move(value)) {}
  TJSONString(const char* text, size_t length) : FValue(text, length) {}
  std::string Value() const override { return FValue; }
  std::string ToString() const override;
  TJSONValuePtr Clone() const override;
  const char* ClassName() const override { return "TJSONString"; }
  TJSONKind Kind() const override { return TJSONKind::String; }
  /// The characters, without a copy.
  const std::string& Text() const { return FValue; }

 protected:
  std::string FValue;
};

/// A JSON number; keeps the text it was received as.
class TJSONNumber : public TJSONString {
 public:
  /// From received text, kept as it is (no check: the parser checks).
  static std::unique_ptr<TJSONNumber> FromText(std::string text);
  static std::unique_ptr<TJSONNumber> FromText(const char* text, size_t length);
  /// True when the text follows the JSON number grammar.
  static bool IsValidText(std::string_view text);
  /// The shortest text that reads back as the same double; EConvertError for NaN or infinity.
  explicit TJSONNumber(double value);
  /// The decimal text of the integer.
  explicit TJSONNumber(int64_t value);
  explicit TJSONNumber(int32_t value) : TJSONNumber(static_cast<int64_t>(value)) {}
  std::string Value() const override;      ///< general format, 15 digits, user's separator
  std::string ToString() const override;   ///< the number's text as received
  TJSONValuePtr Clone() const override;
  const char* ClassName() const override { return "TJSONNumber"; }
  TJSONKind Kind() const override { return TJSONKind::Number; }
  /// The text as a double (infinity or zero beyond the range); EConvertError for no number.
  double AsDouble() const;
  /// A number's text as AsDouble reads it.
  static double TextToDouble(std::string_view text);
  /// The text as a decimal 32-bit integer; EConvertError otherwise.
  int32_t AsInt() const;
  /// The text as a decimal 64-bit integer; EConvertError otherwise.
  int64_t AsInt64() const;

 private:
  TJSONNumber() = default;
  TJSONNumber(const char* text, size_t length) : TJSONString(text, length) {}
};

class TJSONTrue : public TJSONValue {
 public:
  std::string ToString() const override { return "true"; }
  TJSONValuePtr Clone() const override { return std::make_unique<TJSONTrue>(); }
  const char* ClassName() const override { return "TJSONTrue"; }
  TJSONKind Kind() const override { return TJSONKind::True; }
};

class TJSONFalse : public TJSONValue {
 public:
  std::string ToString() const override { return "false"; }
  TJSONValuePtr Clone() const override { return std::make_unique<TJSONFalse>(); }
  const char* ClassName() const override { return "TJSONFalse"; }
  TJSONKind Kind() const override { return TJSONKind::False; }
};

class TJSONNull : public TJSONValue {
 public:
  std::string ToString() const override { return "null"; }
  TJSONValuePtr Clone() const override { return std::make_unique<TJSONNull>(); }
  const char* ClassName() const override { return "TJSONNull"; }
  TJSONKind Kind() const override { return TJSONKind::Null; }
};

/// A name and a value of an object.
class TJSONPair {
 public:
  TJSONPair(std::string name, TJSONValuePtr value);
  /// The name copied once, straight into place.
  TJSONPair(const char* name, size_t length, TJSONValuePtr value);
  TJSONPair(TJSONPair&&) noexcept = default;
  TJSONPair& operator=(TJSONPair&&) noexcept = default;
  TJSONString* JsonString() const { return &FJsonString; }
  TJSONValue* JsonValue() const { return FJsonValue.get(); }
  /// Takes the value out, leaving a null pointer.
  TJSONValuePtr TakeValue() { return std::move(FJsonValue); }

 private:
  // Held by value: one allocation less per pair when parsing.
  mutable TJSONString FJsonString;
  TJSONValuePtr FJsonValue;
};

/// An ordered list of pairs.
class TJSONObject : public TJSONValue {
 public:
  std::string ToString() const override;
  TJSONValuePtr Clone() const override;
  const char* ClassName() const override { return "TJSONObject"; }
  TJSONKind Kind() const override { return TJSONKind::Object; }
  int Size() const { return static_cast<int>(FPairs.size()); }
  /// Pair at index (from 0); null when out of range. Pairs are held by value: the pointer
  /// lasts until the next AddPair (the value it points at lasts as long as the object).
  TJSONPair* Get(int index) const;
  /// Value of the first pair with that name; null when there is none.
  TJSONValue* GetValue(std::string_view name) const;
  /// Appends a pair; returns this object for chaining.
  TJSONObject& AddPair(std::string name, TJSONValuePtr value);
  TJSONObject& AddPair(std::string name, std::string value);  ///< a string value
  /// Makes room for that many pairs, so adding them allocates the list once.
  void Reserve(int count) { FPairs.reserve(static_cast<size_t>(count)); }

  /// Parses text that is exactly one JSON value (blanks around it allowed); null otherwise.
  /// Never crashes or hangs; nesting deeper than kMaxDepth is refused.
  static TJSONValuePtr ParseJSONValue(std::string_view text);
  static constexpr int kMaxDepth = 512;

 private:
  friend class TJSONTreeBuilder;  // fills the list in place while parsing
  std::vector<TJSONPair> FPairs;  // by value: one allocation per object, not one per pair
};

/// An ordered list of values.
class TJSONArray : public TJSONValue {
 public:
  std::string ToString() const override;
  TJSONValuePtr Clone() const override;
  const char* ClassName() const override { return "TJSONArray"; }
  TJSONKind Kind() const override { return TJSONKind::Array; }
  int Size() const { return static_cast<int>(FElements.size()); }
  /// Element at index (from 0); null when out of range.
  TJSONValue* Get(int index) const;
  TJSONArray& Add(TJSONValuePtr value);
  /// Makes room for that many elements, so adding them allocates the list once.
  void Reserve(int count) { FElements.reserve(static_cast<size_t>(count)); }

 private:
  friend class TJSONTreeBuilder;
  std::vector<TJSONValuePtr> FElements;
};

/// Correct JSON text for the wire: strings escaped, numbers as their text.
std::string WriteJSON(const TJSONValue& value);

}  // namespace ds

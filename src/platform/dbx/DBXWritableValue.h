#pragma once
// One typed value of a parameter or a reader column. The declared type is kept while the
// value is null; a getter or setter of another type raises TDBXTypeAccessError.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dbx/DBXCallback.h"
#include "platform/dbx/DBXValueType.h"
#include "platform/dbx/OwnedOrBorrowed.h"
#include "platform/json/JSON.h"
#include "platform/sys/FormatSettings.h"

namespace ds {

class TDBXReader;

class TDBXWritableValue {
 public:
  /// A null value of the given declared type (Unknown accepts any setter and takes its type).
  explicit TDBXWritableValue(TDBXValueType valueType = {});
  ~TDBXWritableValue();
  TDBXWritableValue(TDBXWritableValue&&) noexcept;
  TDBXWritableValue& operator=(TDBXWritableValue&&) noexcept;
  TDBXWritableValue(const TDBXWritableValue&) = delete;
  TDBXWritableValue& operator=(const TDBXWritableValue&) = delete;

  /// Name, declared type, direction and size of the value.
  const TDBXValueType& ValueType() const { return FValueType; }
  /// The declared type.
  TDBXDataType DataType() const { return FValueType.DataType; }
  /// True when the value holds null (for a JSON value also when it holds JSON null).
  bool IsNull() const;

  /// A date and time; 0 when null.
  TDateTime AsDateTime() const;
  /// A Boolean; false when null.
  bool GetBoolean() const;
  /// Unicode text as UTF-8; empty when null. Valid until the value changes.
  const std::string& GetWideString() const;
  /// ANSI text as Windows-1252 bytes (decode with AnsiToUtf8); empty when null.
  const std::string& GetAnsiString() const;
  /// A 32-bit integer; 0 when null.
  int32_t GetInt32() const;
  /// A 64-bit integer; 0 when null.
  int64_t GetInt64() const;
  /// A double; 0 when null.
  double GetDouble() const;
  /// The JSON value, kept by this value (borrowed); a TJSONNull when null.
  TJSONValue* GetJSONValue();
  /// With AInstanceOwner true the value keeps the JSON value and the handle borrows it; with
  /// false the caller takes it over and the value never frees it (one set as borrowed comes
  /// back borrowed). A TJSONNull when null.
  TOwnedOrBorrowed<TJSONValue> GetJSONValue(bool AInstanceOwner);
  /// As GetJSONValue, for a reader; an empty handle when null. A reader the value only
  /// borrows comes back borrowed whatever the flag.
  TOwnedOrBorrowed<TDBXReader> GetDBXReader(bool AInstanceOwner);
  /// The callback held, or null.
  TDBXCallback* GetCallbackValue() const { return FCallback.get(); }

  /// Sets null, keeping the declared type; frees what the value kept.
  void SetNull();
  void SetDateTime(TDateTime value);              ///< a date and time
  void SetBoolean(bool value);                    ///< a Boolean
  void SetWideString(std::string_view utf8);      ///< Unicode text, as UTF-8
  void SetAnsiString(std::string_view ansi);      ///< Windows-1252 bytes
  void SetInt32(int32_t value);                   ///< a 32-bit integer
  void SetInt64(int64_t value);                   ///< a 64-bit integer
  void SetDouble(double value);                   ///< a double
  void SetJSONValue(TJSONValuePtr value);         ///< the value keeps and frees it
  void SetJSONValue(TJSONValue& value);           ///< borrowed: the caller keeps and frees it
  /// A JSON value as its text, written by the caller in the form WriteJSON gives and sent
  /// as it is (a large value goes out without a tree, and without a copy); GetJSONValue
  /// parses it when asked. writtenHere: this library wrote the text itself (a delta), so it
  /// is one valid value and its nesting is not checked again.
  void SetJSONText(std::string text, bool writtenHere = false);
  /// The text of a JSON value set with SetJSONText; null for any other value.
  const std::string* JSONText() const { return FJsonIsText && !FNull ? FJsonText.get() : nullptr; }
  /// The same text, shared (it never changes; a new SetJSONText gives a new one).
  const std::shared_ptr<const std::string>& SharedJSONText() const { return FJsonText; }
  bool JSONTextWrittenHere() const { return FJsonIsText && FJsonWrittenHere; }
  /// A reader as input, kept and freed by the value (owner flag true).
  void SetDBXReader(std::unique_ptr<TDBXReader> reader);
  /// A reader as input that stays the caller's (owner flag false).
  void SetDBXReader(TDBXReader& reader);
  /// Either of the two, as the handle says.
  void SetDBXReader(TOwnedOrBorrowed<TDBXReader> reader);
  /// Takes one reference on callback (may be null) and gives back the one held before.
  void SetCallbackValue(TDBXCallback* callback);

 private:
  void Require(TDBXDataType wanted, const char* getter) const;
  void CheckSetType(TDBXDataType type, const char* setter) const;
  void PrepareSet(TDBXDataType type, const char* setter);
  void ReleaseKept();

  TDBXValueType FValueType;
  bool FNull = true;
  int64_t FInt = 0;      // Int32, Int64, Boolean
  double FDouble = 0;    // Double, DateTime
  std::string FText;     // WideString, AnsiString
  TJSONValuePtr FOwnedJson;
  TJSONValue* FJson = nullptr;
  TJSONValuePtr FNullJson;  // handed out for a null JSON value
  std::unique_ptr<TDBXReader> FOwnedReader;
  TDBXReader* FReader = nullptr;
  bool FHandedOver = false;  // the JSON value or reader now belongs to a caller
  bool FJsonIsText = false;  // the JSON value is FJsonText (SetJSONText)
  bool FJsonWrittenHere = false;
  std::shared_ptr<const std::string> FJsonText;
  TDBXCallbackRef FCallback;
};

}  // namespace ds

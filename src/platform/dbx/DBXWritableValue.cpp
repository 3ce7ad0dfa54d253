/*
 * Stores one value under a declared type, keeping scalars, text, JSON, a reader or a callback in
 * separate fields. Typed setters go through PrepareSet, which checks the type, drops the kept
 * object and clears the null flag; typed getters here pass Require first and give a default or an
 * empty result for null. A JSON value or reader has a plain pointer for access and an owning
 * pointer filled only when this value must free it. Handing such an object to a caller sets
 * FHandedOver, and asking again raises until the value is set anew.
 */
#include "DBXWritableValue.h"

#include <string>
#include <utility>

#include "platform/dbx/DBXReader.h"
#include "platform/sys/Exceptions.h"

namespace ds {

namespace {
// The text getters return references, so the result for null must be an object that outlives the
// call.
const std::string kEmpty;
}

TDBXWritableValue::TDBXWritableValue(TDBXValueType valueType) : FValueType(std::move(valueType)) {}
// Defined here because the header only declares TDBXReader, and freeing the owned reader needs the
// complete type.
TDBXWritableValue::~TDBXWritableValue() = default;
TDBXWritableValue::TDBXWritableValue(TDBXWritableValue&&) noexcept = default;
TDBXWritableValue& TDBXWritableValue::operator=(TDBXWritableValue&&) noexcept = default;

bool TDBXWritableValue::IsNull() const {
  if (FNull) return true;
  // Unparsed text is compared, not parsed, so asking about a large value builds no tree. This
  // relies on the text having no surrounding blanks. Once GetJSONValue has parsed it, the test
  // below looks at the tree.
  if (FJsonIsText && !FJson) return *FJsonText == "null";
  return DataType() == TDBXDataType::JsonValue && FJson && FJson->Is<TJSONNull>();
}

// The type is checked before null is considered, so a getter of the wrong type raises even on a
// null value. Unknown gets no exemption here, unlike in CheckSetType.
void TDBXWritableValue::Require(TDBXDataType wanted, const char* getter) const {
  if (DataType() == wanted) return;
  std::string who = FValueType.Name.empty() ? std::string() : FValueType.Name + ": ";
  throw TDBXTypeAccessError(who + "a value of type " + std::string(DataTypeName(DataType())) +
                            " cannot be read with " + getter);
}

void TDBXWritableValue::CheckSetType(TDBXDataType type, const char* setter) const {
  if (DataType() == TDBXDataType::Unknown || DataType() == type) return;
  std::string who = FValueType.Name.empty() ? std::string() : FValueType.Name + ": ";
  throw TDBXTypeAccessError(who + "a value of type " + std::string(DataTypeName(DataType())) +
                            " cannot be set with " + setter);
}

// The check comes first, so a refused setter leaves the old value untouched. The type then sticks:
// an Unknown value given SetInt32(5) becomes Int32, and a later SetWideString raises, even after
// SetNull.
void TDBXWritableValue::PrepareSet(TDBXDataType type, const char* setter) {
  CheckSetType(type, setter);
  FValueType.DataType = type;
  ReleaseKept();
  FNull = false;
}

// Resets JSON, reader and callback state together, so no plain pointer outlives its owner and a
// handed-over value becomes usable again. FNullJson stays, since a caller may still hold the
// borrowed TJSONNull.
void TDBXWritableValue::ReleaseKept() {
  FJson = nullptr;
  FOwnedJson.reset();
  FReader = nullptr;
  FOwnedReader.reset();
  FHandedOver = false;
  FJsonIsText = false;
  FJsonWrittenHere = false;
  FJsonText.reset();
  FCallback.Reset();
}

TDateTime TDBXWritableValue::AsDateTime() const {
  Require(TDBXDataType::DateTime, "AsDateTime");
  return FNull ? 0 : FDouble;
}

bool TDBXWritableValue::GetBoolean() const {
  Require(TDBXDataType::Boolean, "GetBoolean");
  return !FNull && FInt != 0;
}

const std::string& TDBXWritableValue::GetWideString() const {
  Require(TDBXDataType::WideString, "GetWideString");
  return FNull ? kEmpty : FText;
}

const std::string& TDBXWritableValue::GetAnsiString() const {
  Require(TDBXDataType::AnsiString, "GetAnsiString");
  return FNull ? kEmpty : FText;
}

int32_t TDBXWritableValue::GetInt32() const {
  Require(TDBXDataType::Int32, "GetInt32");
  // The cast loses nothing: under type Int32, FInt was written by SetInt32.
  return FNull ? 0 : static_cast<int32_t>(FInt);
}

int64_t TDBXWritableValue::GetInt64() const {
  Require(TDBXDataType::Int64, "GetInt64");
  return FNull ? 0 : FInt;
}

double TDBXWritableValue::GetDouble() const {
  Require(TDBXDataType::Double, "GetDouble");
  return FNull ? 0 : FDouble;
}

// Passing true makes the temporary handle a borrowing one, so the pointer stays valid after the
// handle is destroyed.
TJSONValue* TDBXWritableValue::GetJSONValue() { return GetJSONValue(true).get(); }

TOwnedOrBorrowed<TJSONValue> TDBXWritableValue::GetJSONValue(bool AInstanceOwner) {
  Require(TDBXDataType::JsonValue, "GetJSONValue");
  if (FHandedOver) throw TDBXError("The JSON value has been handed over to the caller already");
  if (FNull) {
    // The caller gets a fresh TJSONNull and FHandedOver stays false, so a null value can be asked
    // for repeatedly.
    if (!AInstanceOwner) return TOwnedOrBorrowed<TJSONValue>(std::make_unique<TJSONNull>());
    if (!FNullJson) FNullJson = std::make_unique<TJSONNull>();
    return TOwnedOrBorrowed<TJSONValue>::Borrow(FNullJson.get());
  }
  // Text is parsed once, on first request, and the tree is kept as owned. When parsing fails
  // nothing is stored, so the next call tries again and raises again.
  if (FJsonIsText && !FJson) {
    FOwnedJson = TJSONObject::ParseJSONValue(*FJsonText);
    if (!FOwnedJson) throw TDBXError("The JSON text of the value is not valid JSON");
    FJson = FOwnedJson.get();
  }
  // An empty FOwnedJson here means the JSON value was set as borrowed, so there is no ownership to
  // give, whatever the flag says.
  if (AInstanceOwner || !FOwnedJson) return TOwnedOrBorrowed<TJSONValue>::Borrow(FJson);
  FHandedOver = true;
  FJson = nullptr;
  return TOwnedOrBorrowed<TJSONValue>(std::move(FOwnedJson));
}

// Follows the same hand-over rule as GetJSONValue, but null gives an empty handle that the caller
// must test before use.
TOwnedOrBorrowed<TDBXReader> TDBXWritableValue::GetDBXReader(bool AInstanceOwner) {
  Require(TDBXDataType::Table, "GetDBXReader");
  if (FHandedOver) throw TDBXError("The reader has been handed over to the caller already");
  if (FNull) return {};
  if (AInstanceOwner || !FOwnedReader) return TOwnedOrBorrowed<TDBXReader>::Borrow(FReader);
  FHandedOver = true;
  FReader = nullptr;
  return TOwnedOrBorrowed<TDBXReader>(std::move(FOwnedReader));
}

void TDBXWritableValue::SetNull() {
  ReleaseKept();
  FNull = true;
  FInt = 0;
  FDouble = 0;
  FText.clear();
}

void TDBXWritableValue::SetDateTime(TDateTime value) {
  PrepareSet(TDBXDataType::DateTime, "SetDateTime");
  FDouble = value;
}

void TDBXWritableValue::SetBoolean(bool value) {
  PrepareSet(TDBXDataType::Boolean, "SetBoolean");
  FInt = value ? 1 : 0;
}

void TDBXWritableValue::SetWideString(std::string_view utf8) {
  PrepareSet(TDBXDataType::WideString, "SetWideString");
  FText.assign(utf8);
}

void TDBXWritableValue::SetAnsiString(std::string_view ansi) {
  PrepareSet(TDBXDataType::AnsiString, "SetAnsiString");
  FText.assign(ansi);
}

void TDBXWritableValue::SetInt32(int32_t value) {
  PrepareSet(TDBXDataType::Int32, "SetInt32");
  FInt = value;
}

void TDBXWritableValue::SetInt64(int64_t value) {
  PrepareSet(TDBXDataType::Int64, "SetInt64");
  FInt = value;
}

void TDBXWritableValue::SetDouble(double value) {
  PrepareSet(TDBXDataType::Double, "SetDouble");
  FDouble = value;
}

void TDBXWritableValue::SetJSONValue(TJSONValuePtr value) {
  // Checked before PrepareSet, so a null pointer raises without disturbing the value already held.
  if (!value) throw TDBXError("SetJSONValue needs a JSON value; use SetNull for null");
  PrepareSet(TDBXDataType::JsonValue, "SetJSONValue");
  FOwnedJson = std::move(value);
  FJson = FOwnedJson.get();
}

void TDBXWritableValue::SetJSONValue(TJSONValue& value) {
  PrepareSet(TDBXDataType::JsonValue, "SetJSONValue");
  FJson = &value;
}

void TDBXWritableValue::SetJSONText(std::string text, bool writtenHere) {
  PrepareSet(TDBXDataType::JsonValue, "SetJSONText");
  // Shared so that a holder of SharedJSONText keeps its text after this value is set again or
  // destroyed.
  FJsonText = std::make_shared<const std::string>(std::move(text));
  FJsonIsText = true;
  FJsonWrittenHere = writtenHere;
}

void TDBXWritableValue::SetDBXReader(std::unique_ptr<TDBXReader> reader) {
  if (!reader) throw TDBXError("SetDBXReader needs a reader; use SetNull for null");
  PrepareSet(TDBXDataType::Table, "SetDBXReader");
  FOwnedReader = std::move(reader);
  FReader = FOwnedReader.get();
}

void TDBXWritableValue::SetDBXReader(TDBXReader& reader) {
  PrepareSet(TDBXDataType::Table, "SetDBXReader");
  FReader = &reader;
}

void TDBXWritableValue::SetDBXReader(TOwnedOrBorrowed<TDBXReader> reader) {
  // Ownership is tested first because TakeOwnership raises for a borrowed reader. An empty handle
  // fails both tests and reaches the error.
  if (reader.IsOwned()) {
    SetDBXReader(reader.TakeOwnership());
  } else if (reader) {
    SetDBXReader(*reader);
  } else {
    throw TDBXError("SetDBXReader needs a reader; use SetNull for null");
  }
}

void TDBXWritableValue::SetCallbackValue(TDBXCallback* callback) {
  // Take the new reference before giving up the old one, so setting the same callback
  // again never lets its count reach zero in between.
  CheckSetType(TDBXDataType::Callback, "SetCallbackValue");
  TDBXCallbackRef taken(callback);
  PrepareSet(TDBXDataType::Callback, "SetCallbackValue");
  FCallback = std::move(taken);
  // Must follow PrepareSet, which clears FNull; a null callback thus leaves a null value of type
  // Callback.
  FNull = callback == nullptr;
}

}  // namespace ds

/*
 * Builds, copies, compares and reads the typed values that calls carry. The factories start from
 * Null of their type, then clear the null flag and fill the one payload that type uses; the
 * getters go through Expect before they touch it. A JSON value has several forms: an owned tree, a
 * borrowed tree, or text held in FString or in shared memory. AsJSON turns text into a tree when
 * first asked, and copying, taking and comparing have to respect whichever form is present.
 */
#include "platform/wire/WireValue.h"

#include <utility>

#include "platform/sys/Exceptions.h"
#include "platform/wire/RowBlock.h"

namespace ds::wire {

// A value held as text copies only the text, even if its tree was already built; the copy parses
// again when asked. A borrowed tree is cloned into FJSON and FJSONView stays null, so the copy
// does not depend on the lender. The test reads other's flag because this object's own is
// initialised after FJSON.
TWireValue::TWireValue(const TWireValue& other)
    : FType(other.FType),
      FNull(other.FNull),
      FInt(other.FInt),
      FDouble(other.FDouble),
      FString(other.FString),
      FTextMemory(other.FTextMemory),
      FTextView(other.FTextView),
      FJSON(other.FHasJSONText ? nullptr
            : other.FJSON      ? other.FJSON->Clone()
            : other.FJSONView  ? other.FJSONView->Clone()
                               : nullptr),
      FHasJSONText(other.FHasJSONText),
      FWrittenJSONText(other.FWrittenJSONText),
      FStandsAlone(other.FStandsAlone),
      FReader(other.FReader) {}

TWireValue::TWireValue(TWireValue&& other) noexcept
    : FType(other.FType),
      FNull(other.FNull),
      FInt(other.FInt),
      FDouble(other.FDouble),
      FString(std::move(other.FString)),
      FTextMemory(std::move(other.FTextMemory)),
      FTextView(std::exchange(other.FTextView, {})),
      FJSON(std::move(other.FJSON)),
      FHasJSONText(std::exchange(other.FHasJSONText, false)),
      FWrittenJSONText(std::exchange(other.FWrittenJSONText, false)),
      FStandsAlone(std::exchange(other.FStandsAlone, false)),
      FJSONView(std::exchange(other.FJSONView, nullptr)),
      FReader(std::move(other.FReader)) {}

TWireValue& TWireValue::operator=(TWireValue&& other) noexcept {
  FType = other.FType;
  FNull = other.FNull;
  FInt = other.FInt;
  FDouble = other.FDouble;
  FString = std::move(other.FString);
  FTextMemory = std::move(other.FTextMemory);
  FTextView = std::exchange(other.FTextView, {});
  FJSON = std::move(other.FJSON);
  FHasJSONText = std::exchange(other.FHasJSONText, false);
  FWrittenJSONText = std::exchange(other.FWrittenJSONText, false);
  FStandsAlone = std::exchange(other.FStandsAlone, false);
  FJSONView = std::exchange(other.FJSONView, nullptr);
  FReader = std::move(other.FReader);
  return *this;
}

TWireValue& TWireValue::operator=(const TWireValue& other) {
  if (this != &other) {
    // The copy is made first, so if it throws, this value is unchanged.
    TWireValue copy(other);
    *this = std::move(copy);
  }
  return *this;
}

TWireValue TWireValue::Null(TDataType type) {
  TWireValue v;
  v.FType = type;
  return v;
}

TWireValue TWireValue::Int32(int32_t value) {
  TWireValue v = Null(TDataType::Int32);
  v.FNull = false;
  v.FInt = value;
  return v;
}

TWireValue TWireValue::Int64(int64_t value) {
  TWireValue v = Null(TDataType::Int64);
  v.FNull = false;
  v.FInt = value;
  return v;
}

TWireValue TWireValue::Double(double value) {
  TWireValue v = Null(TDataType::Double);
  v.FNull = false;
  v.FDouble = value;
  return v;
}

TWireValue TWireValue::Boolean(bool value) {
  TWireValue v = Null(TDataType::Boolean);
  v.FNull = false;
  // Booleans share FInt with the integers, stored as 1 or 0, which lets operator== compare them in
  // the same branch.
  v.FInt = value ? 1 : 0;
  return v;
}

TWireValue TWireValue::WideString(std::string utf8) {
  TWireValue v = Null(TDataType::WideString);
  v.FNull = false;
  v.FString = std::move(utf8);
  return v;
}

TWireValue TWireValue::AnsiString(std::string text) {
  TWireValue v = Null(TDataType::AnsiString);
  v.FNull = false;
  v.FString = std::move(text);
  return v;
}

TWireValue TWireValue::DateTime(TDateTime value) {
  TWireValue v = Null(TDataType::DateTime);
  v.FNull = false;
  v.FDouble = value;
  return v;
}

TWireValue TWireValue::JSON(TJSONValuePtr value) {
  TWireValue v = Null(TDataType::JSONValue);
  if (!value) throw EInvalidOperation("A JSON value cannot be empty; use Null(JSONValue)");
  v.FNull = false;
  v.FJSON = std::move(value);
  return v;
}

// Stores only the address, so value must outlive this object and whatever it is moved into.
TWireValue TWireValue::JSONView(const TJSONValue& value) {
  TWireValue v = Null(TDataType::JSONValue);
  v.FNull = false;
  v.FJSONView = &value;
  return v;
}

TWireValue TWireValue::JSONText(std::string text) {
  TWireValue v = Null(TDataType::JSONValue);
  v.FNull = false;
  v.FString = std::move(text);
  v.FHasJSONText = true;
  return v;
}

TWireValue TWireValue::JSONTextIn(std::shared_ptr<const void> memory, std::string_view text) {
  // Starting from an empty text sets the type and flags; a non-null FTextMemory then makes
  // AsJSONText use the view. With a null memory the view would be ignored and the empty FString
  // returned.
  TWireValue v = JSONText(std::string());
  v.FTextMemory = std::move(memory);
  v.FTextView = text;
  return v;
}

TWireValue TWireValue::WrittenJSONText(std::shared_ptr<const std::string> text, bool standsAlone) {
  // Taken before text is moved from. The characters stay where they are, since only ownership of
  // the string passes on. text must not be null.
  const std::string_view view = *text;
  TWireValue v = JSONTextIn(std::move(text), view);
  v.FWrittenJSONText = true;
  v.FStandsAlone = standsAlone;
  return v;
}

TWireValue TWireValue::WrittenJSONText(std::string text, bool standsAlone) {
  TWireValue v = JSONText(std::move(text));
  v.FWrittenJSONText = true;
  v.FStandsAlone = standsAlone;
  return v;
}

TWireValue TWireValue::Reader(std::shared_ptr<TWireReader> reader) {
  TWireValue v = Null(TDataType::Reader);
  if (!reader) throw EInvalidOperation("A reader value cannot be empty; use Null(Reader)");
  v.FNull = false;
  v.FReader = std::move(reader);
  return v;
}

TWireValue TWireValue::Callback(int64_t callbackId) {
  TWireValue v = Null(TDataType::Callback);
  // Zero and negative ids are refused here, so a non-null Callback made by this factory holds at
  // least 1.
  if (callbackId <= 0) throw EInvalidOperation("A callback id must be positive");
  v.FNull = false;
  v.FInt = callbackId;
  return v;
}

// The type is tested before the null flag, so reading a null Int64 with AsInt32 reports the wrong
// type, not the null. Nothing is converted: AsInt64 refuses an Int32.
void TWireValue::Expect(TDataType type) const {
  if (FType != type)
    throw TDBXTypeAccessError(std::string("Value is of type ") + DataTypeName(FType) +
                              ", not " + DataTypeName(type));
  if (FNull) throw TDBXTypeAccessError(std::string("Value of type ") + DataTypeName(type) + " is null");
}

int32_t TWireValue::AsInt32() const {
  Expect(TDataType::Int32);
  // Loses nothing, as the Int32 factory only stores values of that range.
  return static_cast<int32_t>(FInt);
}

int64_t TWireValue::AsInt64() const {
  Expect(TDataType::Int64);
  return FInt;
}

double TWireValue::AsDouble() const {
  Expect(TDataType::Double);
  return FDouble;
}

bool TWireValue::AsBoolean() const {
  Expect(TDataType::Boolean);
  return FInt != 0;
}

const std::string& TWireValue::AsString() const {
  // Each string type is checked against itself, so a null gets the right type name in its error;
  // any other type is reported as not being a wide string.
  if (FType == TDataType::AnsiString) {
    Expect(TDataType::AnsiString);
    return FString;
  }
  Expect(TDataType::WideString);
  return FString;
}

TDateTime TWireValue::AsDateTime() const {
  Expect(TDataType::DateTime);
  return FDouble;
}

// The tree built from text is kept for later calls, and the text stays beside it, so AsJSONText
// still works. The reference must not be used after TakeJSON's result, this value or, for a view,
// the lender is gone.
const TJSONValue& TWireValue::AsJSON() const {
  Expect(TDataType::JSONValue);
  if (FJSONView) return *FJSONView;
  if (!FJSON && FHasJSONText) {
    FJSON = TJSONObject::ParseJSONValue(AsJSONText());
    if (!FJSON) throw EInvalidOperation("The text of a JSON value is not valid JSON");
  }
  return *FJSON;
}

std::string_view TWireValue::AsJSONText() const {
  Expect(TDataType::JSONValue);
  if (!FHasJSONText) throw EInvalidOperation("The JSON value is not held as text");
  // The view of FString is made anew at each call, not stored: a short string keeps its characters
  // inside the object, so a stored view would dangle after a move.
  return FTextMemory ? FTextView : std::string_view(FString);
}

TJSONValuePtr TWireValue::TakeJSON() {
  Expect(TDataType::JSONValue);
  if (FJSONView) {
    FNull = true;
    // The lender keeps its tree; the caller gets a clone it owns.
    return std::exchange(FJSONView, nullptr)->Clone();
  }
  // Builds the tree if there is only text. It comes before any change, so text that does not parse
  // throws and leaves the value as it was.
  AsJSON();
  FNull = true;
  FHasJSONText = false;
  // Swapping with an empty string frees the buffer, where clear() would keep its capacity.
  std::string().swap(FString);
  FTextMemory.reset();
  FTextView = {};
  return std::move(FJSON);
}

const std::shared_ptr<TWireReader>& TWireValue::AsReader() const {
  Expect(TDataType::Reader);
  return FReader;
}

int64_t TWireValue::AsCallbackId() const {
  Expect(TDataType::Callback);
  return FInt;
}

bool TWireValue::operator==(const TWireValue& other) const {
  if (FType != other.FType || FNull != other.FNull) return false;
  // Two nulls of the same type are equal, whatever their payload fields hold.
  if (FNull) return true;
  switch (FType) {
    case TDataType::Int32:
    case TDataType::Int64:
    case TDataType::Boolean:
    case TDataType::Callback:
      return FInt == other.FInt;
    case TDataType::Double:
    case TDataType::DateTime:
      // Plain floating-point comparison: NaN differs from itself, and 0.0 equals -0.0.
      return FDouble == other.FDouble;
    case TDataType::WideString:
    case TDataType::AnsiString:
      return FString == other.FString;
    case TDataType::JSONValue:
      // Both sides are written from their trees, so a value held as text can equal one held as a
      // tree, and blanks in the text do not count. This may build and keep a tree in either
      // operand.
      return WriteJSON(AsJSON()) == WriteJSON(other.AsJSON());
    case TDataType::Reader: {
      const TWireReader& a = *FReader;
      const TWireReader& b = *other.FReader;
      if (a.Id != b.Id || a.Columns != b.Columns || a.Eof != b.Eof) return false;
      if (!a.Block && !b.Block) return a.Rows == b.Rows;
      // When at least one side has a block, blocks are unpacked to rows first, so the same chunk
      // compares equal in either form. EncodedRows is not compared.
      return (a.Block ? a.Block->ToRows(a.Columns) : a.Rows) == (b.Block ? b.Block->ToRows(b.Columns) : b.Rows);
    }
  }
  return false;
}

}  // namespace ds::wire

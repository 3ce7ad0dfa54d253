/*
 * Exercises the typed value that carries parameters and results: its type checks, its null state,
 * its JSON text form, and who frees the JSON trees and readers it holds. A value with a declared
 * type accepts only that type's setter and getter. For the ownership tests, tracked objects set a
 * flag in their destructor, and an inner block ends the value's life so that the flag shows
 * whether the value freed them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dbx/DBXMemoryReader.h"
#include "platform/dbx/DBXWireValues.h"
#include "platform/dbx/DBXWritableValue.h"
#include "platform/sys/Exceptions.h"
#include "platform/wire/WireErrors.h"
#include "platform/wire/WireLimits.h"

namespace ds {
namespace {

// The type is declared before any setter runs. A default-constructed value would instead take its
// type from the first setter, and refusals could not be tested on it.
TDBXWritableValue Typed(TDBXDataType type, std::string name = "P") {
  TDBXValueType valueType;
  valueType.Name = std::move(name);
  valueType.DataType = type;
  return TDBXWritableValue(valueType);
}

// One setter and one getter per type; every getter is tried on every type's value.
struct TTypeCase {
  TDBXDataType Type;
  std::function<void(TDBXWritableValue&)> Set;
  std::function<void(TDBXWritableValue&)> GetAndCheck;
};

// The smallest int is written as -2147483647 - 1 because 2147483648 does not fit an int. The wide
// string is UTF-8, and its literal is split before the "e", which would otherwise be read as
// another hex digit of \x9F. The ANSI text begins with a byte that is not valid UTF-8 and must
// come back unchanged.
std::vector<TTypeCase> TypeCases() {
  return {
      {TDBXDataType::Int32, [](auto& v) { v.SetInt32(-2147483647 - 1); },
       [](auto& v) { EXPECT_EQ(v.GetInt32(), -2147483647 - 1); }},
      {TDBXDataType::Int64, [](auto& v) { v.SetInt64(1LL << 40); },
       [](auto& v) { EXPECT_EQ(v.GetInt64(), 1LL << 40); }},
      {TDBXDataType::Double, [](auto& v) { v.SetDouble(2.5); }, [](auto& v) { EXPECT_EQ(v.GetDouble(), 2.5); }},
      {TDBXDataType::Boolean, [](auto& v) { v.SetBoolean(true); }, [](auto& v) { EXPECT_TRUE(v.GetBoolean()); }},
      {TDBXDataType::WideString, [](auto& v) { v.SetWideString("Gr\xC3\xBC\xC3\x9F" "e"); },
       [](auto& v) { EXPECT_EQ(v.GetWideString(), "Gr\xC3\xBC\xC3\x9F" "e"); }},
      {TDBXDataType::AnsiString, [](auto& v) { v.SetAnsiString("\x80uro"); },
       [](auto& v) { EXPECT_EQ(v.GetAnsiString(), "\x80uro"); }},
      {TDBXDataType::DateTime, [](auto& v) { v.SetDateTime(45000.75); },
       [](auto& v) { EXPECT_EQ(v.AsDateTime(), 45000.75); }},
      {TDBXDataType::JsonValue, [](auto& v) { v.SetJSONValue(std::make_unique<TJSONTrue>()); },
       [](auto& v) { EXPECT_TRUE(v.GetJSONValue()->template Is<TJSONTrue>()); }},
  };
}

// Eight types give 64 pairs: 8 that match and 56 in which both the getter and the setter must
// throw. There is no widening either, so an Int32 cannot be read as Int64.
TEST(DBXWritableValue, EachSetterIsReadBackByItsGetterAndRefusedByTheOthers) {
  auto cases = TypeCases();
  for (const auto& setCase : cases) {
    for (const auto& getCase : cases) {
      SCOPED_TRACE(std::string(DataTypeName(setCase.Type)) + " read as " + std::string(DataTypeName(getCase.Type)));
      TDBXWritableValue value = Typed(setCase.Type);
      setCase.Set(value);
      EXPECT_FALSE(value.IsNull());
      if (setCase.Type == getCase.Type) {
        getCase.GetAndCheck(value);
      } else {
        EXPECT_THROW(getCase.GetAndCheck(value), TDBXTypeAccessError);
        EXPECT_THROW(getCase.Set(value), TDBXTypeAccessError);
        // A refused setter leaves the value as it was.
        setCase.GetAndCheck(value);
      }
    }
  }
}

// Null changes the content, not the type. The matching getter returns "" or 0, while the wrong
// getter throws even though there is nothing to read, and its message names the value.
TEST(DBXWritableValue, NullKeepsTheDeclaredTypeAndReadsAsTheTypesEmptyValue) {
  TDBXWritableValue text = Typed(TDBXDataType::AnsiString, "DEPARTMENT");
  EXPECT_TRUE(text.IsNull());
  EXPECT_EQ(text.GetAnsiString(), "");
  text.SetAnsiString("Sales");
  text.SetNull();
  EXPECT_TRUE(text.IsNull());
  EXPECT_EQ(text.DataType(), TDBXDataType::AnsiString);
  EXPECT_EQ(text.GetAnsiString(), "");
  try {
    (void)text.GetWideString();
    FAIL() << "a null AnsiString read as WideString";
  } catch (const TDBXTypeAccessError& e) {
    EXPECT_NE(std::string(e.what()).find("DEPARTMENT"), std::string::npos) << e.what();
  }

  TDBXWritableValue number = Typed(TDBXDataType::Int32);
  EXPECT_EQ(number.GetInt32(), 0);
  TDBXWritableValue reader = Typed(TDBXDataType::Table);
  // A null table value gives an empty handle rather than an exception, so the handle has to be
  // tested before use.
  EXPECT_FALSE(reader.GetDBXReader(true));
}

// The first setter fixes the type for good: after SetInt64 the value refuses text just as a
// declared Int64 would.
TEST(DBXWritableValue, AnUnknownTypeTakesTheTypeOfItsFirstSetter) {
  TDBXWritableValue value;
  value.SetInt64(7);
  EXPECT_EQ(value.DataType(), TDBXDataType::Int64);
  EXPECT_THROW(value.SetWideString("x"), TDBXTypeAccessError);
}

// A null JSON value still returns a TJSONNull object, so a caller can ask for its kind without
// checking the pointer first. Storing a TJSONNull counts as null too, and reading with false gives
// the caller an object it owns.
TEST(DBXWritableValue, JSONNullIsNullAndStillGivesAJSONNullObject) {
  TDBXWritableValue value = Typed(TDBXDataType::JsonValue);
  EXPECT_TRUE(value.IsNull());
  ASSERT_NE(value.GetJSONValue(), nullptr);
  EXPECT_TRUE(value.GetJSONValue()->Is<TJSONNull>());
  value.SetJSONValue(std::make_unique<TJSONNull>());
  EXPECT_TRUE(value.IsNull());
  auto owned = value.GetJSONValue(false);
  EXPECT_TRUE(owned.IsOwned());
  EXPECT_TRUE(owned->Is<TJSONNull>());
}

TEST(DBXWritableValue, JSONTextGoesOutAsItIsAndReadsBackAsATree) {
  TDBXWritableValue value = Typed(TDBXDataType::JsonValue);
  value.SetJSONText(R"({"a":[1,"x"]})");
  EXPECT_FALSE(value.IsNull());
  for (auto* toWire : {&ToWireArgument, &ToWireValue}) {
    const wire::TWireValue sent = toWire(value, 0);
    ASSERT_TRUE(sent.HasJSONText());
    EXPECT_EQ(sent.AsJSONText(), R"({"a":[1,"x"]})");
  }
  ASSERT_NE(value.GetJSONValue(), nullptr);
  EXPECT_EQ(value.GetJSONValue()->ToString(), R"({"a":[1,"x"]})");
  value.SetJSONValue(std::make_unique<TJSONTrue>());  // a tree again: no text left behind
  EXPECT_EQ(value.JSONText(), nullptr);

  // The brackets are balanced and one level deeper than the limit, so depth is the only reason for
  // refusal. SetJSONText accepts both this text and the malformed one below; the errors come from
  // ToWireArgument, with a different exception type for each.
  const std::string tooDeep = std::string(wire::kMaxJSONDepth + 1, '[') + std::string(wire::kMaxJSONDepth + 1, ']');
  value.SetJSONText(tooDeep);
  EXPECT_THROW(ToWireArgument(value, 0), wire::EWireProtocolError);
  value.SetJSONText(R"({"a":[1})");
  EXPECT_THROW(ToWireArgument(value, 0), TDBXError);
  // Sent without a copy; text that stands alone as one value may travel embedded.
  value.SetJSONText(R"({"a":[1,"x"]})");
  // Equal data pointers show that the wire value refers to the text inside the TDBXWritableValue.
  // That text must therefore stay alive and unchanged while the wire value is in use.
  EXPECT_EQ(ToWireArgument(value, 0).AsJSONText().data(), value.JSONText()->data());
  EXPECT_TRUE(ToWireArgument(value, 0).IsEmbeddable());
  // Two values joined by a comma convert without an error, but inside a larger JSON text they
  // would count as two elements, so the text is not embeddable.
  value.SetJSONText(R"({"a":1},{"b":2})");
  EXPECT_FALSE(ToWireArgument(value, 0).IsEmbeddable());
  value.SetJSONText(R"({"Changes":[]})", true);  // this library's own writing is not scanned again
  EXPECT_TRUE(ToWireArgument(value, 0).IsEmbeddable());
}

// A JSON value and a reader that tell when they are destroyed.
struct TTrackedJSON : TJSONObject {
  explicit TTrackedJSON(bool& destroyed) : FDestroyed(destroyed) {}
  ~TTrackedJSON() override { FDestroyed = true; }
  bool& FDestroyed;
};

struct TTrackedReader : TDBXMemoryReader {
  explicit TTrackedReader(bool& destroyed) : TDBXMemoryReader({}), FDestroyed(destroyed) {}
  ~TTrackedReader() override { FDestroyed = true; }
  bool& FDestroyed;
};

TEST(DBXWritableValue, AKeptJSONValueIsBorrowedAndFreedWhenReplacedOrWithTheValue) {
  bool firstGone = false, secondGone = false;
  {
    TDBXWritableValue value = Typed(TDBXDataType::JsonValue);
    value.SetJSONValue(std::make_unique<TTrackedJSON>(firstGone));
    // Reading with true leaves the value as owner. The handle is then just a pointer into it, good
    // until another JSON value is set or the value ends, and that is why TakeOwnership throws.
    TOwnedOrBorrowed<TJSONValue> borrowed = value.GetJSONValue(true);
    EXPECT_FALSE(borrowed.IsOwned());
    EXPECT_THROW(borrowed.TakeOwnership(), EInvalidOperation);
    EXPECT_EQ(value.GetJSONValue(true).get(), borrowed.get()) << "a second read gives the same object";
    value.SetJSONValue(std::make_unique<TTrackedJSON>(secondGone));
    EXPECT_TRUE(firstGone) << "replaced by a later result";
    EXPECT_FALSE(secondGone);
  }
  EXPECT_TRUE(secondGone) << "freed with the value";
}

TEST(DBXWritableValue, AJSONValueHandedOverIsTheCallersAndNeverFreedByTheValue) {
  bool gone = false;
  // Declared outside the block so that the object handed over can outlive the value it came from.
  TOwnedOrBorrowed<TJSONValue> taken;
  {
    TDBXWritableValue value = Typed(TDBXDataType::JsonValue);
    value.SetJSONValue(std::make_unique<TTrackedJSON>(gone));
    taken = value.GetJSONValue(false);
    EXPECT_TRUE(taken.IsOwned());
    // After the handover the value has given up its object, so another read throws instead of
    // returning a pointer the caller may already have freed. The SetNull that follows must not
    // free it either.
    EXPECT_THROW(value.GetJSONValue(true), TDBXError) << "nothing left to read";
    value.SetNull();
  }
  EXPECT_FALSE(gone);
  std::unique_ptr<TJSONValue> mine = taken.TakeOwnership();
  mine.reset();
  EXPECT_TRUE(gone);
}

TEST(DBXWritableValue, ReaderOwnershipFollowsHowItWasSetAndHowItIsRead) {
  struct TCase {
    const char* Name;
    bool SetOwned;          // SetDBXReader(unique_ptr) rather than a reference
    bool ReadWithOwner;     // GetDBXReader(true) rather than false
    bool HandleOwns;        // the handle returned owns the reader
    bool FreedWithValue;    // destroying the value frees the reader
  };
  // A handle owns the reader in one case only: the value owned it and it was read with false. A
  // borrowed reader stays borrowed even when a handover is asked for, since the value cannot give
  // away what it does not own.
  const TCase cases[] = {
      {"owned, read kept", true, true, false, true},
      {"owned, handed over", true, false, true, false},
      {"borrowed, read kept", false, true, false, false},
      {"borrowed, read handed over", false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    bool gone = false;
    auto reader = std::make_unique<TTrackedReader>(gone);
    // Kept because reader is null after being moved into the value, and the handle still has to be
    // compared with the original object.
    TDBXReader* raw = reader.get();
    TOwnedOrBorrowed<TDBXReader> handle;
    {
      TDBXWritableValue value = Typed(TDBXDataType::Table);
      if (c.SetOwned) {
        value.SetDBXReader(std::move(reader));
      } else {
        value.SetDBXReader(*raw);
      }
      handle = value.GetDBXReader(c.ReadWithOwner);
      EXPECT_EQ(handle.get(), raw);
      EXPECT_EQ(handle.IsOwned(), c.HandleOwns);
    }
    EXPECT_EQ(gone, c.FreedWithValue);
    // Clearing the handle frees a reader that was handed over. The reset below frees one that was
    // only borrowed and does nothing in the owned cases, where the pointer was moved away.
    handle = {};
    reader.reset();
    EXPECT_TRUE(gone) << "every path frees the reader exactly once";
  }
}

TEST(DBXWritableValue, AnOwnedReaderIsFreedWhenAnotherReplacesIt) {
  bool firstGone = false, secondGone = false;
  TDBXWritableValue value = Typed(TDBXDataType::Table);
  value.SetDBXReader(std::make_unique<TTrackedReader>(firstGone));
  // This reader lives on the stack, so the value must never delete it. It is also destroyed before
  // the value, which was declared earlier; SetNull makes the value let go of it while it still
  // exists.
  TTrackedReader second(secondGone);
  value.SetDBXReader(second);
  EXPECT_TRUE(firstGone);
  value.SetNull();
  EXPECT_FALSE(secondGone) << "a borrowed reader stays the caller's";
}

}  // namespace
}  // namespace ds

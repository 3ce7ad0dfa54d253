/*
 * Pins the reference counting of callbacks and how a writable value takes and returns its
 * reference. A new callback starts at zero and is destroyed by a Release that leaves no
 * references, so whoever keeps it must first add one. Since a destroyed callback can no longer be
 * asked anything, the test callback reports its end to a counter in the test.
 */
#include <gtest/gtest.h>

#include "platform/dbx/DBXCallback.h"
#include "platform/dbx/DBXWritableValue.h"
#include "platform/sys/Exceptions.h"

namespace ds {
namespace {

// Counts its destruction in a counter that outlives it.
class TCountedCallback : public TDBXCallback {
 public:
  explicit TCountedCallback(int& destroyed) : FDestroyed(destroyed) {}
  TJSONValuePtr Execute(const TJSONValue*) override { return std::make_unique<TJSONTrue>(); }

 protected:
  // The destructor is protected, so a test cannot delete the callback directly and has to go
  // through Release.
  ~TCountedCallback() override { ++FDestroyed; }

 private:
  int& FDestroyed;
};

TDBXWritableValue CallbackValue() {
  TDBXValueType type;
  type.Name = "sMessage";
  type.DataType = TDBXDataType::Callback;
  return TDBXWritableValue(type);
}

TEST(DBXCallback, TheCountStartsAtZeroAndTheLastReleaseDestroys) {
  int destroyed = 0;
  auto* callback = NewCallback<TCountedCallback>(destroyed);
  EXPECT_EQ(callback->RefCount(), 0);
  EXPECT_EQ(callback->AddRef(), 1);
  EXPECT_EQ(callback->AddRef(), 2);
  EXPECT_EQ(callback->Release(), 1);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(callback->Release(), 0);
  EXPECT_EQ(destroyed, 1);
}

// Releasing at zero gives -1 and still destroys. A callback that nobody has taken over can
// therefore be freed with a single Release.
TEST(DBXCallback, AReleaseWithoutAnyReferenceDestroysAsWell) {
  int destroyed = 0;
  auto* callback = NewCallback<TCountedCallback>(destroyed);
  EXPECT_EQ(callback->Release(), -1);
  EXPECT_EQ(destroyed, 1);
}

TEST(DBXCallback, TheDefaultExecuteOfEitherKindIsAbstract) {
  struct TPlain : TDBXCallback {};
  TDBXCallbackRef callback(NewCallback<TPlain>());
  TJSONNull arg;
  // The casts choose between the two Execute overloads; a bare nullptr would fit either.
  EXPECT_THROW(callback->Execute(static_cast<const TJSONValue*>(&arg)), EAbstractError);
  EXPECT_THROW(callback->Execute(static_cast<TObject*>(nullptr)), EAbstractError);
}

TEST(DBXCallback, AValueHoldsOneReferenceAndGivesItBackWhenReplacedOrDestroyed) {
  int firstGone = 0, secondGone = 0;
  auto* first = NewCallback<TCountedCallback>(firstGone);
  auto* second = NewCallback<TCountedCallback>(secondGone);
  // This reference keeps second alive beyond the value, so its count can be followed: 1 here, 2
  // while the value holds it, 1 after the block, and destroyed by Reset.
  TDBXCallbackRef keepSecond(second);
  {
    TDBXWritableValue value = CallbackValue();
    value.SetCallbackValue(first);
    EXPECT_EQ(first->RefCount(), 1);
    // The count is 1 at this point, so a setter that released the old callback before adding a
    // reference to the new one would destroy the object it is about to store.
    value.SetCallbackValue(first);
    EXPECT_EQ(first->RefCount(), 1) << "setting the same callback again must not free it";
    EXPECT_EQ(firstGone, 0);
    value.SetCallbackValue(second);
    EXPECT_EQ(firstGone, 1) << "the value held the only reference";
    EXPECT_EQ(second->RefCount(), 2);
    EXPECT_EQ(value.GetCallbackValue(), second);
  }
  EXPECT_EQ(second->RefCount(), 1);
  keepSecond.Reset();
  EXPECT_EQ(secondGone, 1);
}

TEST(DBXCallback, ARefusedSetterDoesNotTouchTheCallbacksCount) {
  int destroyed = 0;
  auto* callback = NewCallback<TCountedCallback>(destroyed);
  TDBXValueType type;
  type.DataType = TDBXDataType::WideString;
  TDBXWritableValue text(type);
  EXPECT_THROW(text.SetCallbackValue(callback), TDBXTypeAccessError);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(callback->RefCount(), 0);
  // The refused setter took no reference and the count is still 0, so the test has to free the
  // callback itself.
  callback->Release();
}

}  // namespace
}  // namespace ds

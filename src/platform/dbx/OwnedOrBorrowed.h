#pragma once
// A result whose ownership depends on an owner flag known only at run time: either the
// caller owns the object (the handle deletes it) or something else keeps it (the handle
// only points at it).
#include <memory>
#include <utility>

#include "platform/sys/Exceptions.h"

namespace ds {

template <typename T>
class TOwnedOrBorrowed {
 public:
  TOwnedOrBorrowed() = default;
  /// An object the handle owns and deletes.
  explicit TOwnedOrBorrowed(std::unique_ptr<T> owned) : FOwned(std::move(owned)), FPtr(FOwned.get()) {}
  /// An object kept elsewhere; the handle never deletes it.
  static TOwnedOrBorrowed Borrow(T* borrowed) {
    TOwnedOrBorrowed result;
    result.FPtr = borrowed;
    return result;
  }

  TOwnedOrBorrowed(TOwnedOrBorrowed&&) noexcept = default;
  TOwnedOrBorrowed& operator=(TOwnedOrBorrowed&&) noexcept = default;

  /// The object, or null.
  T* get() const { return FPtr; }
  T* operator->() const { return FPtr; }
  T& operator*() const { return *FPtr; }
  explicit operator bool() const { return FPtr != nullptr; }
  /// True when the handle deletes the object.
  bool IsOwned() const { return FOwned != nullptr; }
  /// Hands the owned object over; raises EInvalidOperation for a borrowed one.
  std::unique_ptr<T> TakeOwnership() {
    if (FPtr && !FOwned) throw EInvalidOperation("The object is kept by its command and cannot be taken over");
    FPtr = nullptr;
    return std::move(FOwned);
  }

  /// The same handle, typed as a class derived from T, or an empty handle when the
  /// object is not of that class (an owned object is then deleted).
  template <typename U>
  TOwnedOrBorrowed<U> DynamicCast() && {
    U* cast = dynamic_cast<U*>(FPtr);
    if (!cast) return {};
    if (!FOwned) return TOwnedOrBorrowed<U>::Borrow(cast);
    FOwned.release();
    FPtr = nullptr;
    return TOwnedOrBorrowed<U>(std::unique_ptr<U>(cast));
  }

 private:
  std::unique_ptr<T> FOwned;
  T* FPtr = nullptr;
};

}  // namespace ds

#pragma once
// Client callbacks: objects the server calls into while a server method runs. Their
// lifetime follows an intrusive count of references.
#include <memory>
#include <utility>

#include "platform/json/JSON.h"
#include "platform/json/Object.h"

namespace ds {

class TDBXCallback {
 public:
  /// The count starts at zero: the first AddRef makes the first reference.
  TDBXCallback() = default;
  TDBXCallback(const TDBXCallback&) = delete;
  TDBXCallback& operator=(const TDBXCallback&) = delete;

  /// Serves a callback whose argument is a JSON value. The argument lives only for the call;
  /// return null to answer with JSON null. The default raises EAbstractError.
  virtual TJSONValuePtr Execute(const TJSONValue* Arg);
  /// Serves a callback whose argument is an object (rebuilt from its transfer form; it lives
  /// only for the call). The default raises EAbstractError.
  virtual TObjectPtr Execute(TObject* Arg);

  /// Raises the count by one; returns the new count.
  int AddRef();
  /// Lowers the count by one and destroys the object when it is then zero or below;
  /// returns the new count.
  int Release();
  /// The current count of references.
  int RefCount() const { return FRefCount; }

 protected:
  /// Only Release destroys a callback (or its owner, before any AddRef).
  virtual ~TDBXCallback() = default;
  friend struct TDBXCallbackDeleter;

 private:
  int FRefCount = 0;
};

/// Deletes a callback that never got a reference (for std::unique_ptr before handing over).
struct TDBXCallbackDeleter {
  void operator()(TDBXCallback* callback) const { delete callback; }
};

/// One counted reference to a callback: AddRef on taking, Release on giving back.
class TDBXCallbackRef {
 public:
  TDBXCallbackRef() = default;
  /// Takes a new reference on callback (which may be null).
  explicit TDBXCallbackRef(TDBXCallback* callback) : FCallback(callback) {
    if (FCallback) FCallback->AddRef();
  }
  TDBXCallbackRef(const TDBXCallbackRef& other) : TDBXCallbackRef(other.FCallback) {}
  TDBXCallbackRef(TDBXCallbackRef&& other) noexcept : FCallback(std::exchange(other.FCallback, nullptr)) {}
  TDBXCallbackRef& operator=(TDBXCallbackRef other) noexcept {
    std::swap(FCallback, other.FCallback);
    return *this;
  }
  ~TDBXCallbackRef() { Reset(); }

  /// Gives the reference back.
  void Reset() {
    if (TDBXCallback* old = std::exchange(FCallback, nullptr)) old->Release();
  }
  /// The callback, or null.
  TDBXCallback* get() const { return FCallback; }
  TDBXCallback* operator->() const { return FCallback; }
  explicit operator bool() const { return FCallback != nullptr; }

 private:
  TDBXCallback* FCallback = nullptr;
};

/// Creates a callback of class T whose count is zero; keep it with a TDBXCallbackRef.
template <typename T, typename... Args>
T* NewCallback(Args&&... args) {
  return new T(std::forward<Args>(args)...);
}

}  // namespace ds

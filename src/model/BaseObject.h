#pragma once
// Common base of the transfer objects, with the conversions to and from their JSON form.
#include <memory>

#include "platform/json/JSON.h"
#include "platform/json/JSONMarshal.h"
#include "platform/json/JSONUnMarshal.h"
#include "platform/json/Object.h"
#include "platform/sys/Exceptions.h"

namespace ds {

/// Base of the transfer objects; no fields.
class TBaseObject : public TObject {
 public:
  /// The transfer form of an object of class T (JSON null for no object).
  template <typename T>
  static TJSONValuePtr ObjectToJSON(const T* object);
  /// A new T from its transfer form; no object for JSON null. A null pointer, a value not in
  /// the transfer form and an object of another class raise. The value stays the caller's.
  template <typename T>
  static std::unique_ptr<T> JSONToObject(const TJSONValue* value);
};

template <typename T>
TJSONValuePtr TBaseObject::ObjectToJSON(const T* object) {
  T::RegisterJSONClass();
  return TJSONMarshal().Marshal(object);
}

template <typename T>
std::unique_ptr<T> TBaseObject::JSONToObject(const TJSONValue* value) {
  if (value && value->Is<TJSONNull>()) return nullptr;
  T::RegisterJSONClass();
  TObjectPtr object = TJSONUnMarshal().Unmarshal(value);
  // Another class's object would otherwise be used as a T.
  if (!dynamic_cast<T*>(object.get())) throw EInvalidCast("Invalid class typecast");
  return std::unique_ptr<T>(static_cast<T*>(object.release()));
}

}  // namespace ds

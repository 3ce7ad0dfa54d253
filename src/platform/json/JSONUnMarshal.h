#pragma once
// Rebuilds objects from their JSON transfer form:
// {"type":"Module.TClass","id":n,"fields":{...}} or {"type":"Module.TClass","ref":n}.

#include "JSON.h"
#include "JSONClassRegistry.h"
#include "Object.h"

namespace ds {

/// Turns transfer forms into new objects of registered classes; one conversion per call.
class TJSONUnMarshal {
 public:
  /// An unmarshaller over the process's class registry, with no reverters.
  TJSONUnMarshal();
  /// An unmarshaller over another registry (kept by reference).
  explicit TJSONUnMarshal(const TJSONClassRegistry& registry);
  /// A new object built from the transfer form; EConversionError (or the field conversion's
  /// error) for anything else, also for a null pointer. The value stays the caller's.
  TObjectPtr Unmarshal(const TJSONValue* value);

 private:
  TObjectPtr Build(const TJSONObject& form) const;
  void SetField(TObject& object, const TJSONClassInfo& info, const TJSONPair& pair) const;

  const TJSONClassRegistry& FRegistry;
};

}  // namespace ds

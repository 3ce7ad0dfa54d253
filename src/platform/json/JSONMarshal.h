#pragma once
// Writes objects of registered classes in their JSON transfer form.
#include "JSON.h"
#include "JSONClassRegistry.h"
#include "Object.h"

namespace ds {

/// Turns objects into {"type":"Module.TClass","id":n,"fields":{...}}; one conversion per call.
class TJSONMarshal {
 public:
  /// A marshaller over the process's class registry.
  TJSONMarshal();
  /// A marshaller over another registry (kept by reference).
  explicit TJSONMarshal(const TJSONClassRegistry& registry);
  /// The transfer form of the object, JSON null for no object; EConversionError for an
  /// object whose class is not registered. Objects are numbered from 1 in each call.
  TJSONValuePtr Marshal(const TObject* object) const;

 private:
  const TJSONClassRegistry& FRegistry;
};

}  // namespace ds

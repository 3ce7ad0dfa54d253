#pragma once
#include <rapidjson/document.h>

#include <list>
#include <string>
#include <string_view>

#include "platform/wire/DecodeContext.h"

namespace ds::wire {

/// One frame's JSON text parsed into a document, with the envelope's checks (a NUL byte,
/// nesting, UTF-8, a json value embedded as its text, numbers read exactly). Raises
/// EWireProtocolError for text that is no JSON object. A small message lives in the
/// object's own buffers (no heap work on the way of a call); it is meant to live on the
/// stack of the decode that reads it.
class TMessageDocument {
 public:
  explicit TMessageDocument(std::string_view json);
  TMessageDocument(const TMessageDocument&) = delete;
  TMessageDocument& operator=(const TMessageDocument&) = delete;

  const TJson& Root() const { return FDoc; }
  /// The long strings the document refers to, kept apart so that they can be moved out.
  std::list<std::string>& LongStrings() { return FLongStrings; }

 private:
  using TDoc = rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<>,
                                          rapidjson::MemoryPoolAllocator<>>;
  char FValueBuffer[16 * 1024];
  char FParseBuffer[4 * 1024];  // the document's own stack
  rapidjson::MemoryPoolAllocator<> FValueAllocator{FValueBuffer, sizeof FValueBuffer};
  rapidjson::MemoryPoolAllocator<> FParseAllocator{FParseBuffer, sizeof FParseBuffer};
  std::list<std::string> FLongStrings;  // stays unallocated while there are none
  TDoc FDoc{&FValueAllocator, 1024, &FParseAllocator};
};

}  // namespace ds::wire

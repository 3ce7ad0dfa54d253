#pragma once
// Reading JSON text as a stream of its parts, for readers that turn it into their own
// records without building a tree first.
#include <cstddef>
#include <string_view>

namespace ds {

/// Receives the parts of one JSON value in text order. A member returning false stops the
/// reading (ReadJSONEvents then returns false); exceptions pass through. Texts are only
/// valid during the call.
class TJSONEvents {
 public:
  virtual ~TJSONEvents() = default;
  virtual bool Null() = 0;
  virtual bool Bool(bool value) = 0;
  /// A number as its text, checked against the JSON grammar.
  virtual bool Number(std::string_view text) = 0;
  /// A string's characters, unescaped and valid UTF-8.
  virtual bool String(std::string_view text) = 0;
  virtual bool StartObject() = 0;
  /// A member's name; its value follows.
  virtual bool Key(std::string_view name) = 0;
  virtual bool EndObject(size_t members) = 0;
  virtual bool StartArray() = 0;
  virtual bool EndArray(size_t elements) = 0;
  /// The text is read again from its start (rare: numbers beyond the double range); what
  /// came so far is to be forgotten.
  virtual void Restart() = 0;
};

/// Reads text that is exactly one JSON value (blanks around it allowed), exactly as
/// TJSONObject::ParseJSONValue accepts it: UTF-8 strings, nesting up to
/// TJSONObject::kMaxDepth, numbers of any size. False when it is not such text.
bool ReadJSONEvents(std::string_view text, TJSONEvents& events);

/// ReadJSONEvents by its general reader alone, without the direct read of common texts
/// that passes on the same events (the fuzz target holds the two to that).
bool ReadJSONEventsGeneral(std::string_view text, TJSONEvents& events);

/// True when ParseJSONValue would accept the text, found without building anything.
bool IsValidJSONText(std::string_view text);

}  // namespace ds

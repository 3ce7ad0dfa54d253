/*
 * Turns a json value's text into a parsed tree or a checked text value, with Bad called on text
 * that fails. The bracket scan comes first, so nesting is bounded before the full check starts.
 */
#include "platform/wire/JSONValueText.h"

#include "platform/json/JSON.h"
#include "platform/json/JSONEvents.h"
#include "platform/wire/JSONTextScan.h"
#include "platform/wire/MessageFields.h"
#include "platform/wire/WireLimits.h"

namespace ds::wire {

void CheckJSONNesting(std::string_view text) {
  const int depth = JSONNestingDepth(text, kMaxJSONDepth);
  if (depth > kMaxJSONDepth) Bad("JSON value nested too deep");
  if (depth < 0) Bad("JSON value text is not valid JSON");
}

TJSONValuePtr ParseJSONText(std::string_view text) {
  CheckJSONNesting(text);
  TJSONValuePtr value = TJSONObject::ParseJSONValue(text);
  if (!value) Bad("JSON value text is not valid JSON");
  return value;
}

// Takes the text by value: both checks read it before it is moved into the result.
TWireValue JSONTextValue(std::string text) {
  CheckJSONNesting(text);
  if (!IsValidJSONText(text)) Bad("JSON value text is not valid JSON");
  return TWireValue::JSONText(std::move(text));
}

}  // namespace ds::wire

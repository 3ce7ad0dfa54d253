#pragma once
#include <string>
#include <string_view>

#include "platform/wire/WireValue.h"

namespace ds::wire {

// A json value's text as a message carries it, checked before it is kept or parsed: its
// nesting first (brackets that do not balance are no JSON at all), then the value itself.
// Each raises EWireProtocolError when the text is no single valid JSON value.

void CheckJSONNesting(std::string_view text);
TJSONValuePtr ParseJSONText(std::string_view text);
/// A json value kept as its text once the text is known to be one valid JSON value.
TWireValue JSONTextValue(std::string text);

}  // namespace ds::wire

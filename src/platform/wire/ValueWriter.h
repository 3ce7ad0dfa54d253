#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/wire/MessageWriter.h"

namespace ds::wire {

// The pieces of a message's text below its own fields: names, values, readers and rows.
// Each raises EWireProtocolError for what the wire cannot carry.

void WriteKey(TMessageWriter& w, const char* name);
void WriteString(TMessageWriter& w, std::string_view s);
/// A name, refused above its limit; what names it in the error.
void WriteName(TMessageWriter& w, std::string_view s, const char* what);
/// An error message cut to its limit on a UTF-8 boundary.
std::string CutMessage(std::string_view m);
/// A json value as a string holding its text.
void WriteJSONText(TMessageWriter& w, const TJSONValue& value);
/// The bare payload of a value (no "t"), null included; inRow refuses readers and callbacks.
void WritePayload(TMessageWriter& w, const TWireValue& v, bool inRow);
/// Rows of a reader, each cell checked against its column's type.
void WriteRows(TMessageWriter& w, const std::vector<TColumnDesc>& columns, const std::vector<TWireRow>& rows);
/// The values of a call or result, json values embedded when the writer's form says so.
void WriteOrdinalValues(TMessageWriter& w, const std::vector<TOrdinalValue>& values);

}  // namespace ds::wire

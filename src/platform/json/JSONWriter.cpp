// WriteJSON: the wire form, escaped by RapidJSON's writer.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "JSON.h"
#include "platform/sys/Exceptions.h"

namespace ds {

namespace {

using TWriter = rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>,
                                  rapidjson::CrtAllocator, rapidjson::kWriteValidateEncodingFlag>;

// The writer counts in 32 bits. Without the check the cast would wrap, and a text of 0x100000001
// bytes would be written as its first byte alone.
rapidjson::SizeType StringSize(const std::string& text) {
  if (text.size() > 0xFFFFFFFFu) throw EConvertError("A JSON string is too long to write");
  return static_cast<rapidjson::SizeType>(text.size());
}

void CheckString(bool written) {
  // The only way the writer refuses a string is invalid UTF-8; the wire carries UTF-8 only.
  if (!written) throw EConvertError("A JSON string is not valid UTF-8");
}

// Writes one value and, by calling itself, everything below it, so the call depth follows the
// nesting of the tree. The writer puts in commas and colons by counting calls, which is why each
// call must produce exactly one value, a null pointer included.
void Write(const TJSONValue* value, TWriter& writer) {
  if (!value) {
    writer.Null();
    return;
  }
  switch (value->Kind()) {
    case TJSONKind::String: {
      const std::string& text = static_cast<const TJSONString*>(value)->Text();
      CheckString(writer.String(text.data(), StringSize(text)));
      return;
    }
    case TJSONKind::Number: {
      const std::string& text = static_cast<const TJSONNumber*>(value)->Text();
      // FromText takes any text; only a real number may reach the wire.
      if (!TJSONNumber::IsValidText(text)) throw EConvertError("'" + text + "' is not a JSON number");
      // RawValue copies the text without checking or reformatting it. A number such as "1e400" or
      // "1.50" thus reaches the wire digit for digit, and the check above is the only guard on its
      // form.
      writer.RawValue(text.data(), text.size(), rapidjson::kNumberType);
      return;
    }
    case TJSONKind::True: writer.Bool(true); return;
    case TJSONKind::False: writer.Bool(false); return;
    case TJSONKind::Null: writer.Null(); return;
    case TJSONKind::Object: {
      const auto* object = static_cast<const TJSONObject*>(value);
      writer.StartObject();
      for (int i = 0; i < object->Size(); ++i) {
        const TJSONPair* pair = object->Get(i);
        const std::string& name = pair->JsonString()->Text();
        // Names are checked like string values. Each Key must be followed by exactly one value, or
        // the writer would take the next name for a value.
        CheckString(writer.Key(name.data(), StringSize(name)));
        Write(pair->JsonValue(), writer);
      }
      writer.EndObject();
      return;
    }
    case TJSONKind::Array: {
      const auto* array = static_cast<const TJSONArray*>(value);
      writer.StartArray();
      // Get returns null for an element without a value, and Write turns that into a JSON null, so
      // later elements keep their positions.
      for (int i = 0; i < array->Size(); ++i) Write(array->Get(i), writer);
      writer.EndArray();
      return;
    }
  }
}

}  // namespace

std::string WriteJSON(const TJSONValue& value) {
  rapidjson::StringBuffer buffer;
  TWriter writer(buffer);
  // An invalid string or number is found only when the walk reaches it, with part of the text
  // already written. The exception then discards the local buffer, so no partial text gets out.
  Write(&value, writer);
  // The size is passed along so that the string is copied without searching for its end.
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace ds

/*
 * Looks up members of a parsed JSON object and converts them to C++ values, raising
 * EWireProtocolError through Bad at the first mismatch. The typed getters all go through Member,
 * so a missing member is reported before its type is looked at.
 */
#include "platform/wire/MessageFields.h"

#include "platform/wire/WireErrors.h"

namespace ds::wire {

void Bad(const std::string& what) { throw EWireProtocolError("Bad message: " + what); }

const TJson& Member(const TJson& obj, const char* name) {
  auto it = obj.FindMember(name);
  if (it == obj.MemberEnd()) Bad(std::string("missing \"") + name + "\"");
  return it->value;
}

std::string GetString(const TJson& obj, const char* name, size_t maxLength, bool allowEmpty) {
  const TJson& v = Member(obj, name);
  if (!v.IsString()) Bad(std::string("\"") + name + "\" must be a string");
  // The length counts UTF-8 bytes, not characters, and a string of exactly maxLength passes.
  if (v.GetStringLength() > maxLength) Bad(std::string("\"") + name + "\" is too long");
  if (!allowEmpty && v.GetStringLength() == 0) Bad(std::string("\"") + name + "\" is empty");
  // Passing the length keeps an escaped U+0000 inside the text, where a plain C string would end.
  return std::string(v.GetString(), v.GetStringLength());
}

int64_t GetId(const TJson& obj, const char* name) {
  const TJson& v = Member(obj, name);
  if (!v.IsInt64() || v.GetInt64() <= 0) Bad(std::string("\"") + name + "\" must be a positive integer");
  return v.GetInt64();
}

int32_t GetIntIn(const TJson& obj, const char* name, int64_t lo, int64_t hi) {
  const TJson& v = Member(obj, name);
  if (!v.IsInt64() || v.GetInt64() < lo || v.GetInt64() > hi)
    Bad(std::string("\"") + name + "\" must be an integer from " + std::to_string(lo) + " to " +
        std::to_string(hi));
  // The cast keeps the value only while lo and hi lie within int32_t, so callers must pass such
  // bounds.
  return static_cast<int32_t>(v.GetInt64());
}

bool GetBool(const TJson& obj, const char* name) {
  const TJson& v = Member(obj, name);
  if (!v.IsBool()) Bad(std::string("\"") + name + "\" must be a boolean");
  return v.GetBool();
}

const TJson& GetArray(const TJson& obj, const char* name) {
  const TJson& v = Member(obj, name);
  if (!v.IsArray()) Bad(std::string("\"") + name + "\" must be an array");
  return v;
}

}  // namespace ds::wire

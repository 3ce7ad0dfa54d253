#pragma once
#include <cstdint>
#include <string>

#include "platform/wire/DecodeContext.h"

namespace ds::wire {

// The members of a decoded message's document, each checked for presence, type and bounds;
// anything else raises EWireProtocolError naming what is wrong.

[[noreturn]] void Bad(const std::string& what);
const TJson& Member(const TJson& obj, const char* name);
std::string GetString(const TJson& obj, const char* name, size_t maxLength, bool allowEmpty = false);
int64_t GetId(const TJson& obj, const char* name);
int32_t GetIntIn(const TJson& obj, const char* name, int64_t lo, int64_t hi);
bool GetBool(const TJson& obj, const char* name);
const TJson& GetArray(const TJson& obj, const char* name);

}  // namespace ds::wire

/*
 * Turns cells and department orderings into text and back, and counts the characters of UTF-8
 * text.
 */
#include "server/store/StoreValue.h"

#include "platform/sys/FormatSettings.h"
#include "server/store/StoreRecords.h"

namespace ds::server {

std::string StoreValueToText(const TStoreValue& value) {
  switch (value.index()) {
    case 1: return std::to_string(std::get<int64_t>(value));
    case 2: return FloatToStr(std::get<double>(value));
    case 3: return std::get<std::string>(value);
    default: return "NULL";
  }
}

// Skips continuation bytes (binary 10xxxxxx), so a character counts once, at its first byte: "é"
// is the two bytes C3 A9 and gives 1. The text is not validated.
size_t Utf8Length(std::string_view text) {
  size_t count = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

const char* DepartmentOrderName(TDepartmentOrder order) {
  switch (order) {
    case TDepartmentOrder::ById: return "id";
    case TDepartmentOrder::ByName: return "name";
    case TDepartmentOrder::Default: break;
  }
  return "default";
}

// Matches exactly, so "ID" gives Default just as "default" does.
TDepartmentOrder DepartmentOrderFromName(const std::string& name) {
  if (name == "id") return TDepartmentOrder::ById;
  if (name == "name") return TDepartmentOrder::ByName;
  return TDepartmentOrder::Default;
}

}  // namespace ds::server

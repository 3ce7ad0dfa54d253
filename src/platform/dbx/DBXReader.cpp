#include "DBXReader.h"

#include "platform/sys/Exceptions.h"

namespace ds {

namespace {
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}
}  // namespace

int TDBXReader::GetOrdinal(std::string_view name) const {
  const int count = ColumnCount();
  for (int i = 0; i < count; ++i)
    if (SameName(ValueType(i).Name, name)) return i;
  return -1;
}

TDBXWritableValue& TDBXReader::Value(std::string_view name) {
  int ordinal = GetOrdinal(name);
  if (ordinal < 0) throw TDBXError("Column '" + std::string(name) + "' not found");
  return Value(ordinal);
}

}  // namespace ds

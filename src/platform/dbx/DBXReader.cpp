/*
 * Finds columns by a linear scan over their names; the first match wins when names repeat, and
 * Value throws where GetOrdinal returns -1.
 */
#include "DBXReader.h"

#include "platform/sys/Exceptions.h"
#include "platform/sys/StrUtils.h"

namespace ds {

int TDBXReader::GetOrdinal(std::string_view name) const {
  const int count = ColumnCount();
  for (int i = 0; i < count; ++i)
    if (SameText(ValueType(i).Name, name)) return i;
  return -1;
}

TDBXWritableValue& TDBXReader::Value(std::string_view name) {
  int ordinal = GetOrdinal(name);
  if (ordinal < 0) throw TDBXError("Column '" + std::string(name) + "' not found");
  return Value(ordinal);
}

}  // namespace ds

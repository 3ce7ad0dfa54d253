/*
 * Orders two variants by the first rule that fits, trying nulls, integers, text and then doubles,
 * and derives equality from that order.
 */
#include "platform/db/ValueCompare.h"

#include <string>

namespace ds {

int CompareValues(const TVariant& a, const TVariant& b) {
  const bool an = a.IsEmptyOrNull(), bn = b.IsEmptyOrNull();
  if (an || bn) return an == bn ? 0 : (an ? -1 : 1);
  const auto isInt = [](TVarType t) { return t == TVarType::varInteger || t == TVarType::varInt64; };
  // Integers skip double, which cannot tell 9007199254740993 from 9007199254740992.
  if (isInt(a.VarType()) && isInt(b.VarType())) {
    const int64_t x = a.AsInt64(), y = b.AsInt64();
    return x < y ? -1 : (x == y ? 0 : 1);
  }
  // One text operand makes it a text comparison: integer 10 sorts before "9".
  if (a.VarType() == TVarType::varString || b.VarType() == TVarType::varString) {
    const std::string x = a.AsString(), y = b.AsString();
    return x < y ? -1 : (x == y ? 0 : 1);
  }
  const double x = a.AsFloat(), y = b.AsFloat();
  return x < y ? -1 : (x == y ? 0 : 1);
}

bool SameValue(const TVariant& a, const TVariant& b) {
  if (a.IsEmptyOrNull() || b.IsEmptyOrNull()) return a.IsEmptyOrNull() && b.IsEmptyOrNull();
  return CompareValues(a, b) == 0;
}

}  // namespace ds

#include "platform/ui/NumberCharsValidator.h"

namespace ds {

TNumberCharsValidator::TNumberCharsValidator(TKind kind, QChar decimalSeparator, QObject* parent)
    : QValidator(parent), FKind(kind), FDecimalSeparator(decimalSeparator) {}

std::optional<TNumberCharsValidator::TKind> TNumberCharsValidator::KindOf(TFieldType type) {
  switch (type) {
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint:
      return TKind::Integer;
    case ftBCD: case ftFMTBcd:
      return TKind::Fixed;
    case ftFloat: case ftCurrency:
      return TKind::Float;
    default:
      return std::nullopt;
  }
}

QValidator::State TNumberCharsValidator::validate(QString& input, int& /*pos*/) const {
  // One pass over: [sign] digits [separator digits] [e [sign] digits]. Unfinished forms
  // ("-", "1,", "1e") stay acceptable: the field's conversion judges the whole on leaving.
  int i = 0;
  const int n = input.size();
  auto sign = [&] {
    if (i < n && (input[i] == u'+' || input[i] == u'-')) ++i;
  };
  bool anyDigit = false;
  auto digits = [&] {
    for (; i < n && input[i] >= u'0' && input[i] <= u'9'; ++i) anyDigit = true;
  };
  sign();
  digits();
  if (FKind != TKind::Integer && i < n && input[i] == FDecimalSeparator) {
    ++i;
    digits();
  }
  if (FKind == TKind::Float && anyDigit && i < n && (input[i] == u'e' || input[i] == u'E')) {
    ++i;
    sign();
    digits();
  }
  return i == n ? Acceptable : Invalid;
}

}  // namespace ds

#pragma once
// What a number field's edit box lets through as the user types: digits and one leading sign
// for whole numbers; for fractions also the decimal separator and an exponent.
#include <QValidator>
#include <optional>

#include "platform/db/FieldType.h"

namespace ds {

class TNumberCharsValidator : public QValidator {
  Q_OBJECT

 public:
  /// How much of a number the field can hold.
  enum class TKind { Integer, Fixed, Float };

  /// A validator for kind; decimalSeparator is the user's (ignored for Integer).
  TNumberCharsValidator(TKind kind, QChar decimalSeparator, QObject* parent = nullptr);
  /// The kind of number a field of this type holds, or none for the other types.
  static std::optional<TKind> KindOf(TFieldType type);

  /// Acceptable when the text is empty or a number (possibly unfinished) of the kind;
  /// Invalid for anything else, so the key that made it is refused.
  State validate(QString& input, int& pos) const override;

  TKind Kind() const { return FKind; }
  QChar DecimalSeparator() const { return FDecimalSeparator; }

 private:
  TKind FKind;
  QChar FDecimalSeparator;
};

}  // namespace ds

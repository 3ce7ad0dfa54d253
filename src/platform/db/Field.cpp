/*
 * Reads and writes one dataset column through the owning dataset, holding only the column's
 * description here. The typed getters convert what Value returns, and the typed setters wrap their
 * argument in a variant and pass it to SetValue. Without a dataset, reads give an empty variant
 * while writes raise EDatabaseError. Coerce stands apart from that path: it uses just the field's
 * type and size, so it works on an unattached field too.
 */
#include "platform/db/Field.h"

#include "platform/db/DataSet.h"
#include "platform/sys/Exceptions.h"
#include "platform/sys/StrUtils.h"

namespace ds {

namespace {

// Cuts UTF-8 text after maxChars characters.
std::string TruncateChars(std::string text, int maxChars) {
  // A limit of 0 means unlimited, which is what a string field created without a size gets.
  if (maxChars <= 0) return text;
  int chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character, so only lead bytes count. With "aéb" (4
    // bytes) and a limit of 2, the cut comes at the lead byte of "b", index 3, and "é" stays
    // whole.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == maxChars) {
        text.resize(i);
        break;
      }
      ++chars;
    }
  }
  return text;
}

}  // namespace

TField::TField(TFieldType dataType, int size) : FDataType(dataType), FSize(size) {}

TField::~TField() = default;

int TField::DisplayWidth() const {
  switch (FDataType) {
    case ftString:
    case ftWideString: return FSize > 0 ? FSize : 20;
    case ftDate: return 10;
    case ftTime: return 8;
    case ftDateTime: return 19;
    case ftBoolean: return 5;
    default: return 10;
  }
}

TVariant TField::Coerce(const TVariant& value) const {
  if (value.IsEmptyOrNull()) return TVariant::Null();
  switch (FDataType) {
    case ftString:
    case ftWideString: {
      // An empty text is no value: a cleared box leaves a required field unfilled.
      std::string text = value.AsString();
      if (text.empty()) return TVariant::Null();
      return TruncateChars(std::move(text), FSize);
    }
    case ftSmallint:
    case ftInteger: return value.AsInteger();
    case ftLargeint: return value.AsInt64();
    case ftFloat: return value.AsFloat();
    case ftBoolean: return value.AsBoolean();
    case ftDate:
    case ftTime:
    case ftDateTime: return TVariant::FromDateTime(value.AsDateTime());
    default: return value;
  }
}

void TField::CheckDataSet() const {
  if (!FDataSet) throw EDatabaseError(FormatS("Field '%s' has no dataset", {DisplayLabel()}));
}

TVariant TField::Value() const { return FDataSet ? FDataSet->GetFieldValue(*this) : TVariant(); }

void TField::SetValue(const TVariant& value) {
  CheckDataSet();
  FDataSet->SetFieldValue(*this, value);
}

// An unattached field counts as null, because Value gives an empty variant for it.
bool TField::IsNull() const { return Value().IsEmptyOrNull(); }
// Goes through SetValue, so clearing needs a dataset just as any other write does.
void TField::Clear() { SetValue(TVariant::Null()); }

std::string TField::AsString() const { return Value().AsString(); }
void TField::SetAsString(const std::string& value) {
  // An empty text clears the field, as typing nothing into its box means "no value".
  if (value.empty()) {
    Clear();
    return;
  }
  SetValue(TVariant(value));
}
int32_t TField::AsInteger() const { return Value().AsInteger(); }
void TField::SetAsInteger(int32_t value) { SetValue(TVariant(value)); }
int64_t TField::AsLargeInt() const { return Value().AsInt64(); }
void TField::SetAsLargeInt(int64_t value) { SetValue(TVariant(value)); }
double TField::AsFloat() const { return Value().AsFloat(); }
void TField::SetAsFloat(double value) { SetValue(TVariant(value)); }
bool TField::AsBoolean() const { return Value().AsBoolean(); }
void TField::SetAsBoolean(bool value) { SetValue(TVariant(value)); }
TDateTime TField::AsDateTime() const { return Value().AsDateTime(); }
void TField::SetAsDateTime(TDateTime value) { SetValue(TVariant::FromDateTime(value)); }

TVariant TField::OldValue() const { return FDataSet ? FDataSet->GetFieldOldValue(*this) : TVariant(); }
TVariant TField::NewValue() const { return FDataSet ? FDataSet->GetFieldNewValue(*this) : TVariant(); }
void TField::SetNewValue(const TVariant& value) {
  // Must come before the dereference below; the reading counterparts test the pointer themselves
  // and return an empty variant instead.
  CheckDataSet();
  FDataSet->SetFieldNewValue(*this, value);
}
TVariant TField::CurValue() const { return FDataSet ? FDataSet->GetFieldCurValue(*this) : TVariant(); }

void TField::FocusControl() {
  if (FDataSet) FDataSet->FocusControl(*this);
}

}  // namespace ds

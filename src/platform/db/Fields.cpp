/*
 * Keeps a dataset's fields in order and creates field objects by data type. Adding a field ties it
 * to the dataset and gives it its position; lookups by index raise an error on a miss, while
 * lookups by name return null.
 */
#include "platform/db/Fields.h"

#include "platform/db/BooleanField.h"
#include "platform/db/DateTimeField.h"
#include "platform/db/FloatField.h"
#include "platform/db/IntegerField.h"
#include "platform/db/NameCompare.h"
#include "platform/db/StringField.h"
#include "platform/sys/Exceptions.h"
#include "platform/sys/StrUtils.h"

namespace ds {

TField* TFields::Field(int index) const {
  if (index < 0 || index >= Count()) {
    throw EDatabaseError(FormatS("List index out of bounds (%s)", {std::to_string(index)}));
  }
  return FList[static_cast<size_t>(index)].get();
}

TField* TFields::FindField(std::string_view name) const {
  for (const auto& f : FList) {
    if (SameName(f->FieldName(), name)) return f.get();
  }
  return nullptr;
}

TField* TFields::Add(std::unique_ptr<TField> field) {
  if (!field) throw EInvalidOperation("No field to add");
  // Both links are set before the move, since the parameter is null afterwards. Count is still the
  // old size here, so the first field gets index 0.
  field->FDataSet = &FDataSet;
  field->FIndex = Count();
  FList.push_back(std::move(field));
  // This parallel list of plain pointers serves iteration and must change together with FList. The
  // pointers survive growth of FList because the field objects themselves do not move.
  FPtrs.push_back(FList.back().get());
  return FList.back().get();
}

void TFields::Clear() {
  FPtrs.clear();
  FList.clear();
}

// The size matters only for the two string kinds; the others ignore it.
std::unique_ptr<TField> CreateFieldOfType(TFieldType type, int size) {
  switch (type) {
    case ftString: return std::make_unique<TStringField>(size);
    case ftWideString: return std::make_unique<TWideStringField>(size);
    case ftSmallint: return std::make_unique<TSmallintField>();
    case ftInteger: return std::make_unique<TIntegerField>();
    case ftLargeint: return std::make_unique<TLargeintField>();
    case ftFloat: return std::make_unique<TFloatField>();
    case ftBoolean: return std::make_unique<TBooleanField>();
    case ftDate: return std::make_unique<TDateField>();
    case ftTime: return std::make_unique<TTimeField>();
    case ftDateTime: return std::make_unique<TDateTimeField>();
    default:
      throw EDatabaseError(FormatS("Field type %s is not supported", {FieldTypeName(type)}));
  }
}

}  // namespace ds

/*
 * Presents one refused change as an open dataset with a single record, backed by three value lists
 * indexed by field position. The constructor clones the source's field definitions, SetChange
 * loads the lists and opens the dataset, and the field getters read from the lists. Corrections go
 * into the list of new values, so SetChange has to run before any write.
 */
#include "platform/db/ReconcileDataSet.h"

namespace ds {

TReconcileDataSet::TReconcileDataSet(const TDataSet& source) {
  SetName(source.Name());
  for (const TField* f : source.Fields()) {
    auto copy = CreateFieldOfType(f->DataType(), f->Size());
    copy->SetFieldName(f->FieldName());
    copy->SetDisplayLabel(f->DisplayLabel());
    copy->SetRequired(f->Required());
    copy->SetProviderFlags(f->ProviderFlags());
    copy->SetVisible(f->Visible());
    Fields().Add(std::move(copy));
  }
}

void TReconcileDataSet::SetChange(std::vector<TVariant> oldValues, std::vector<TVariant> newValues,
                                  std::vector<TVariant> curValues) {
  FOld = std::move(oldValues);
  FNew = std::move(newValues);
  FCur = std::move(curValues);
  // Pads the list with empty variants to one entry per field, because SetFieldNewValue indexes it
  // directly.
  FNew.resize(static_cast<size_t>(FieldCount()));
  Open();
}

TVariant TReconcileDataSet::At(const std::vector<TVariant>& values, int index) {
  // The old and current lists keep the length they came with, so a position past the end reads as
  // empty.
  return index >= 0 && static_cast<size_t>(index) < values.size() ? values[static_cast<size_t>(index)] : TVariant();
}

TVariant TReconcileDataSet::InternalGetValue(int, int fieldIndex) const {
  const TVariant v = At(FNew, fieldIndex);
  // A field changed to null is not empty, so it shows null here rather than its old value.
  if (!v.IsEmpty()) return v;
  const TVariant o = At(FOld, fieldIndex);
  return o.IsEmpty() ? TVariant::Null() : o;
}

TVariant TReconcileDataSet::GetFieldValue(const TField& field) const { return InternalGetValue(0, field.Index()); }
TVariant TReconcileDataSet::GetFieldOldValue(const TField& field) const { return At(FOld, field.Index()); }
TVariant TReconcileDataSet::GetFieldNewValue(const TField& field) const { return At(FNew, field.Index()); }
TVariant TReconcileDataSet::GetFieldCurValue(const TField& field) const { return At(FCur, field.Index()); }

void TReconcileDataSet::SetFieldNewValue(TField& field, const TVariant& value) {
  FNew[static_cast<size_t>(field.Index())] = field.Coerce(value);
  // Empty would read as unchanged and bring the old value back in InternalGetValue, so a cleared
  // field is kept as null.
  if (FNew[static_cast<size_t>(field.Index())].IsEmpty()) FNew[static_cast<size_t>(field.Index())] = TVariant::Null();
}

void TReconcileDataSet::SetFieldValue(TField& field, const TVariant& value) { SetFieldNewValue(field, value); }

int TReconcileDataSet::InternalPost(bool, int, const std::vector<TVariant>&, const std::vector<bool>&) {
  DatabaseError("A refused change is corrected with its fields' new values, not posted");
}

void TReconcileDataSet::InternalDelete(int) {
  DatabaseError("A refused change cannot be deleted");
}

}  // namespace ds

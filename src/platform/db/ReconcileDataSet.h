#pragma once
#include <vector>

#include "platform/db/DataSet.h"

namespace ds {

/// A one-record dataset showing one refused change: each field's original, changed and
/// server-current value. It carries the name and field settings of the dataset it reports on.
class TReconcileDataSet : public TDataSet {
 public:
  /// A copy of source's fields (names, labels, types, flags) and name.
  explicit TReconcileDataSet(const TDataSet& source);
  /// Sets the change: original values (empty for an insert), changed values (empty variant
  /// where unchanged), current values (empty where not reported).
  void SetChange(std::vector<TVariant> oldValues, std::vector<TVariant> newValues,
                 std::vector<TVariant> curValues);
  /// The changed values, as the handler may have corrected them.
  const std::vector<TVariant>& NewValues() const { return FNew; }

  TVariant GetFieldValue(const TField& field) const override;
  TVariant GetFieldOldValue(const TField& field) const override;
  TVariant GetFieldNewValue(const TField& field) const override;
  void SetFieldNewValue(TField& field, const TVariant& value) override;
  void SetFieldValue(TField& field, const TVariant& value) override;
  TVariant GetFieldCurValue(const TField& field) const override;

 protected:
  void InternalOpen() override {}
  void InternalClose() override {}
  int InternalRecordCount() const override { return 1; }
  TVariant InternalGetValue(int recIndex, int fieldIndex) const override;
  int InternalPost(bool, int, const std::vector<TVariant>&, const std::vector<bool>&) override;
  void InternalDelete(int) override;

 private:
  static TVariant At(const std::vector<TVariant>& values, int index);
  std::vector<TVariant> FOld, FNew, FCur;
};

}  // namespace ds

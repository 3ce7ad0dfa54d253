#pragma once
#include <memory>
#include <vector>

#include "platform/db/Params.h"
#include "platform/dbx/DBXReader.h"

namespace ds {

/// A reader of one row over a parameter list: one column per parameter, in list order, with
/// its name, direction and the DBX type of its field type (ftString as ANSI text). The row
/// holds the parameters' values as they are when it is read.
class TDBXParamsReader : public TDBXReader {
 public:
  /// Over params; with instanceOwner true the reader frees the list.
  TDBXParamsReader(TParams* params, bool instanceOwner);
  /// Over a list the reader takes and frees.
  explicit TDBXParamsReader(std::unique_ptr<TParams> params);
  ~TDBXParamsReader() override;

  using TDBXReader::Value;
  bool Next() override;
  int ColumnCount() const override { return static_cast<int>(FColumns.size()); }
  const TDBXValueType& ValueType(int ordinal) const override;
  TDBXWritableValue& Value(int ordinal) override;

 private:
  void CheckOrdinal(int ordinal) const;
  TParams* FParams;
  std::unique_ptr<TParams> FOwned;
  std::vector<TDBXValueType> FColumns;
  std::vector<TDBXWritableValue> FRow;
  int FPosition = 0;  // 0 before the row, 1 on it, 2 after
};

}  // namespace ds

/*
 * Presents a parameter list as a reader with a single row. The constructor fixes the column
 * descriptions, and Next builds the row by pairing each column with the parameter at the same
 * index, so the list must keep its order and length until then.
 */
#include "platform/db/DBXParamsReader.h"

#include "platform/db/DBXFieldTypes.h"
#include "platform/sys/AnsiCodePage.h"
#include "platform/sys/Exceptions.h"
#include "platform/sys/StrUtils.h"

namespace ds {

namespace {

// The setter follows the DBX type that the constructor derived from the field type: an ftMemo
// parameter is converted to ANSI, an ftWord one goes through SetInt32. Null is handled first, so
// no getter has to convert it.
void SetFromParam(TDBXWritableValue& v, const TParam& p) {
  if (p.IsNull()) {
    v.SetNull();
    return;
  }
  switch (v.DataType()) {
    case TDBXDataType::AnsiString: v.SetAnsiString(Utf8ToAnsi(p.AsString())); break;
    case TDBXDataType::Int32: v.SetInt32(p.AsInteger()); break;
    case TDBXDataType::Int64: v.SetInt64(p.Value().AsInt64()); break;
    case TDBXDataType::Boolean: v.SetBoolean(p.AsBoolean()); break;
    case TDBXDataType::Double: v.SetDouble(p.AsFloat()); break;
    case TDBXDataType::DateTime: v.SetDateTime(p.AsDateTime()); break;
    default: v.SetWideString(p.AsString()); break;
  }
}

}  // namespace

TDBXParamsReader::TDBXParamsReader(TParams* params, bool instanceOwner) : FParams(params) {
  if (!FParams) throw EInvalidOperation("A parameter reader needs a parameter list");
  // Taken before the loop, so an exception while building columns still frees the list.
  if (instanceOwner) FOwned.reset(params);
  for (int i = 0; i < FParams->Count(); ++i) {
    const TParam& p = *FParams->Items(i);
    TDBXValueType t;
    t.Name = p.Name();
    t.DataType = DBXTypeOfField(p.DataType());
    t.ParameterDirection = DBXDirectionOfParam(p.ParamType());
    t.Ordinal = i;
    FColumns.push_back(std::move(t));
  }
}

// Delegates with false because the argument still owns the list; passing true would give it two
// owners.
TDBXParamsReader::TDBXParamsReader(std::unique_ptr<TParams> params) : TDBXParamsReader(params.get(), false) {
  FOwned = std::move(params);
}

TDBXParamsReader::~TDBXParamsReader() = default;

bool TDBXParamsReader::Next() {
  // The first call moves 0 to 1, the second 1 to 2, and later calls stay at 2.
  if (FPosition >= 1) {
    FPosition = 2;
    FRow.clear();
    return false;
  }
  FPosition = 1;
  FRow.clear();
  for (size_t i = 0; i < FColumns.size(); ++i) {
    FRow.emplace_back(FColumns[i]);
    SetFromParam(FRow.back(), *FParams->Items(static_cast<int>(i)));
  }
  return true;
}

void TDBXParamsReader::CheckOrdinal(int ordinal) const {
  if (ordinal < 0 || ordinal >= ColumnCount()) {
    throw TDBXError(FormatS("Column ordinal %s is out of range", {std::to_string(ordinal)}));
  }
}

const TDBXValueType& TDBXParamsReader::ValueType(int ordinal) const {
  CheckOrdinal(ordinal);
  return FColumns[static_cast<size_t>(ordinal)];
}

TDBXWritableValue& TDBXParamsReader::Value(int ordinal) {
  CheckOrdinal(ordinal);
  // FRow is filled only at position 1, so this also guards the index below.
  if (FPosition != 1) throw TDBXError("The reader has no current row");
  return FRow[static_cast<size_t>(ordinal)];
}

}  // namespace ds

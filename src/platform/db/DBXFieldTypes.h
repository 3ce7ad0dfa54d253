#pragma once
#include "platform/db/FieldType.h"
#include "platform/db/Params.h"
#include "platform/dbx/DBXDataTypes.h"

namespace ds {

/// The field type that stores values of a DBX type; ftUnknown for types no field stores.
TFieldType FieldTypeOfDBX(TDBXDataType type);
/// The DBX type a field type travels as (ftString as ANSI text).
TDBXDataType DBXTypeOfField(TFieldType type);
/// The DBX direction of a parameter type.
TDBXParameterDirection DBXDirectionOfParam(TParamType type);

}  // namespace ds

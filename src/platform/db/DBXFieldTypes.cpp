/*
 * Translates field types, DBX types and parameter directions through plain switches. The two type
 * mappings are not inverses, because several field types share one DBX type: ftSmallint goes out
 * as Int32, which maps back to ftInteger.
 */
#include "platform/db/DBXFieldTypes.h"

namespace ds {

TFieldType FieldTypeOfDBX(TDBXDataType type) {
  switch (type) {
    case TDBXDataType::AnsiString: return ftString;
    case TDBXDataType::WideString: return ftWideString;
    case TDBXDataType::Boolean: return ftBoolean;
    case TDBXDataType::Int32: return ftInteger;
    case TDBXDataType::Int64: return ftLargeint;
    case TDBXDataType::Double: return ftFloat;
    case TDBXDataType::DateTime: return ftDateTime;
    // Not an error here: the caller has to test for ftUnknown, as the TDBXReaderPacket constructor
    // does.
    default: return ftUnknown;
  }
}

TDBXDataType DBXTypeOfField(TFieldType type) {
  switch (type) {
    case ftString: case ftFixedChar: case ftMemo: return TDBXDataType::AnsiString;
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: return TDBXDataType::Int32;
    case ftLargeint: return TDBXDataType::Int64;
    case ftBoolean: return TDBXDataType::Boolean;
    case ftFloat: case ftCurrency: case ftBCD: case ftFMTBcd: return TDBXDataType::Double;
    case ftDate: case ftTime: case ftDateTime: case ftTimeStamp: return TDBXDataType::DateTime;
    // ftWideString lands here together with every type not listed above, ftUnknown included, so
    // this direction has no failure result.
    default: return TDBXDataType::WideString;
  }
}

TDBXParameterDirection DBXDirectionOfParam(TParamType type) {
  switch (type) {
    case ptInput: return TDBXParameterDirection::Input;
    case ptOutput: return TDBXParameterDirection::Output;
    case ptInputOutput: return TDBXParameterDirection::InOut;
    case ptResult: return TDBXParameterDirection::ReturnValue;
    default: return TDBXParameterDirection::Unknown;
  }
}

}  // namespace ds

#pragma once
// What a parameter or a column is: its name, type, direction, size and flags.
#include <cstdint>
#include <string>

#include "platform/dbx/DBXDataTypes.h"

namespace ds {

struct TDBXValueType {
  std::string Name;                                             ///< parameter or column name
  TDBXDataType DataType = TDBXDataType::Unknown;                ///< declared type, kept when null
  TDBXParameterDirection ParameterDirection = TDBXParameterDirection::Input;  ///< parameters only
  int32_t Ordinal = 0;                                          ///< position, from 0
  int32_t Size = 0;                                             ///< characters of a string column; 0 if none
  int32_t Precision = 0;                                        ///< digits of a numeric column; 0 if none
  int32_t Scale = 0;                                            ///< decimals of a numeric column
  bool Nullable = true;                                         ///< false for a required column
  uint32_t ProviderFlags = 0;                                   ///< TDBXProviderFlag bits of a column
};

}  // namespace ds

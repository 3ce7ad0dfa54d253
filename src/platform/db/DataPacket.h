#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/FieldType.h"
#include "platform/sys/FormatSettings.h"

namespace ds {

namespace wire {
class TRowBlock;
}

/// Structure of one column of a data packet.
struct TColumnMeta {
  std::string Name;                                      ///< field name
  TFieldType DataType = ftUnknown;                       ///< field type
  int Size = 0;                                          ///< characters of strings
  bool Required = false;                                 ///< not null
  TProviderFlags ProviderFlags = kDefaultProviderFlags;  ///< in update / in where / in key
};

/// Rows with their structure, read forward once: what a provider sends a client dataset.
/// Getters read the current row after Next returned true; each getter is used only on
/// columns of its kind (the dataset picks it by the column's type).
class TDataPacket {
 public:
  virtual ~TDataPacket() = default;
  /// The columns, in order.
  virtual const std::vector<TColumnMeta>& Columns() const = 0;
  /// Advances to the next row; false when there is none.
  virtual bool Next() = 0;
  virtual bool IsNull(int column) = 0;                  ///< null at the current row
  virtual int32_t GetInt32(int column) = 0;             ///< integer and smallint columns
  virtual int64_t GetInt64(int column) = 0;             ///< largeint columns
  virtual double GetDouble(int column) = 0;             ///< float columns
  virtual bool GetBoolean(int column) = 0;              ///< boolean columns
  virtual std::string_view GetString(int column) = 0;   ///< string and wide string columns
  virtual TDateTime GetDateTime(int column) = 0;        ///< date, time, date-time columns
  /// For a loader that copies many rows at once: the rows at hand, from row first of the
  /// block returned to its end, cells of the wire types of the columns' types (ftString:
  /// ANSI text, as UTF-8 on the wire); the packet then stands after them. Null when the
  /// next rows are not at hand that way: Next then gives the next row.
  virtual const wire::TRowBlock* NextBlock(size_t& first) {
    (void)first;
    return nullptr;
  }
};

}  // namespace ds

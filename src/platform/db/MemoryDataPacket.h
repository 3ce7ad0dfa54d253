#pragma once
#include <vector>

#include "platform/db/DataPacket.h"
#include "platform/db/Variant.h"

namespace ds {

/// A data packet over rows held in memory (fake providers, tests, small results).
class TMemoryDataPacket : public TDataPacket {
 public:
  /// Columns and rows (each row one value per column; null variants for nulls).
  TMemoryDataPacket(std::vector<TColumnMeta> columns, std::vector<std::vector<TVariant>> rows);
  const std::vector<TColumnMeta>& Columns() const override { return FColumns; }
  bool Next() override;
  bool IsNull(int column) override;
  int32_t GetInt32(int column) override;
  int64_t GetInt64(int column) override;
  double GetDouble(int column) override;
  bool GetBoolean(int column) override;
  std::string_view GetString(int column) override;
  TDateTime GetDateTime(int column) override;

 private:
  const TVariant& Cell(int column) const;
  std::vector<TColumnMeta> FColumns;
  std::vector<std::vector<TVariant>> FRows;
  size_t FNext = 0;
  std::string FText;
};

}  // namespace ds

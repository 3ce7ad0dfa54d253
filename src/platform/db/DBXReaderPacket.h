#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/db/DataPacket.h"
#include "platform/dbx/DBXReader.h"
#include "platform/dbx/OwnedOrBorrowed.h"

namespace ds {

/// A data packet read from a DBX reader: column metadata from its value types, values from
/// its current row (ANSI text decoded to UTF-8).
class TDBXReaderPacket : public TDataPacket {
 public:
  /// Reads from reader, owning it or not as the handle says; EDatabaseError for a column of
  /// a type no field stores.
  explicit TDBXReaderPacket(TOwnedOrBorrowed<TDBXReader> reader);
  const std::vector<TColumnMeta>& Columns() const override { return FColumns; }
  bool Next() override;
  bool IsNull(int column) override;
  int32_t GetInt32(int column) override;
  int64_t GetInt64(int column) override;
  double GetDouble(int column) override;
  bool GetBoolean(int column) override;
  std::string_view GetString(int column) override;
  TDateTime GetDateTime(int column) override;
  const wire::TRowBlock* NextBlock(size_t& first) override { return FReader->NextBlock(first); }

 private:
  TOwnedOrBorrowed<TDBXReader> FReader;
  std::vector<TColumnMeta> FColumns;
  std::string FText;
};

}  // namespace ds

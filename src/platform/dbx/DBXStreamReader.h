#pragma once
// A reader of rows that the server streams in chunks (driver internals). Each chunk fetched
// asks for the next one at once, so the server reads and sends it while this side reads the
// current one.
#include <memory>
#include <vector>

#include "platform/dbx/DBXReader.h"
#include "platform/wire/RowBlock.h"
#include "platform/wire/RowsDecoder.h"
#include "platform/wire/WireValue.h"

namespace ds {

class TDBXSession;

class TDBXStreamReader : public TDBXReader {
 public:
  /// A reader over the first chunk in wireReader, fetching more from session while it lives.
  TDBXStreamReader(std::shared_ptr<wire::TWireReader> wireReader, std::weak_ptr<TDBXSession> session);
  /// Closes the server's side of an unfinished reader.
  ~TDBXStreamReader() override;

  using TDBXReader::Value;
  bool Next() override;
  int ColumnCount() const override { return static_cast<int>(FTypes.size()); }
  const TDBXValueType& ValueType(int ordinal) const override;
  TDBXWritableValue& Value(int ordinal) override;
  const wire::TRowBlock* NextBlock(size_t& first) override;

 private:
  void CheckOrdinal(int ordinal) const;
  void LoadRow(const wire::TWireRow& row);
  bool NextChunk();
  size_t RowsAtHand() const { return FRows.empty() ? FBlock.RowCount() : FRows.size(); }

  std::vector<wire::TColumnDesc> FColumns;
  std::vector<TDBXValueType> FTypes;
  std::vector<TDBXWritableValue> FValues;
  // The current chunk: in FRows when it came inline or through the general decoder, else
  // in FBlock, whose buffers serve every chunk.
  std::vector<wire::TWireRow> FRows;
  wire::TRowBlock FBlock;
  std::unique_ptr<wire::TRowsDecoder> FDecoder;  // made at the first fetch
  size_t FRow = 0;        // index of the next row to load
  int64_t FReaderId = 0;  // > 0 while the server holds more rows
  bool FEof = true;
  std::weak_ptr<TDBXSession> FSession;
};

}  // namespace ds

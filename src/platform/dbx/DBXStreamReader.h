#pragma once
// A reader of rows that the server streams in chunks (driver internals). Each chunk fetched
// asks for the next one at once, so the server reads and sends it while this side reads the
// current one; and once a chunk is handed out, the next one's text is taken in and decoded
// on a thread of the reader's own while the caller stores the rows at hand.
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dbx/ChunkDecodeThread.h"
#include "platform/dbx/DBXReader.h"
#include "platform/dbx/DBXSession.h"
#include "platform/wire/RowBlock.h"
#include "platform/wire/RowsDecoder.h"
#include "platform/wire/WireValue.h"

namespace ds {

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
  // Starts the decoding thread and the room it decodes into.
  void Prepare();
  // The next chunk's text taken in, and its decoding started.
  void ReceiveNext(TDBXSession& session);
  // The chunk received last, decoded and checked; its rows become the current ones.
  wire::TRowsMsg TakeNext(TDBXSession& session);
  void EndOfRows();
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
  // The chunk on its way: received into FText, decoded into FNextBlock (or FNextMessage).
  std::optional<TDBXSession::TChunkText> FNext;
  bool FPreparing = false;  // the thread still makes its room: waited for before it decodes
  std::exception_ptr FNextError;  // taking the next chunk in failed: raised when it is asked for
  std::string FText;
  wire::TRowBlock FNextBlock;
  wire::TMessage FNextMessage;
  std::unique_ptr<TChunkDecodeThread> FDecodeThread;  // last: its job uses the members above
};

}  // namespace ds

#include "DBXStreamReader.h"

#include <string>
#include <utility>

#include "platform/dbx/DBXSession.h"
#include "platform/dbx/DBXWireValues.h"
#include "platform/sys/Exceptions.h"
#include "platform/wire/WireLimits.h"

namespace ds {

TDBXStreamReader::TDBXStreamReader(std::shared_ptr<wire::TWireReader> wireReader,
                                   std::weak_ptr<TDBXSession> session)
    : FSession(std::move(session)) {
  FColumns = wireReader->Columns;
  FTypes.reserve(FColumns.size());
  FValues.reserve(FColumns.size());
  for (size_t i = 0; i < FColumns.size(); ++i) {
    FTypes.push_back(FromWireColumn(FColumns[i], static_cast<int>(i)));
    FValues.emplace_back(FTypes.back());
  }
  // The wire reader may be shared with its message; take the rows only when it is not.
  const bool own = wireReader.use_count() == 1;
  if (wireReader->Block) {
    if (own && wireReader->Block.use_count() == 1) {
      FBlock = std::move(*wireReader->Block);
    } else {
      FBlock = *wireReader->Block;
    }
  } else if (own) {
    FRows = std::move(wireReader->Rows);
  } else {
    FRows = wireReader->Rows;
  }
  FReaderId = wireReader->Id;
  FEof = wireReader->Eof;
  if (!FEof) {
    if (auto session = FSession.lock()) session->FetchAhead(FReaderId);
    Prepare();
  }
}

void TDBXStreamReader::Prepare() {
  // While the first chunk is stored and the next one travels, the decoding thread starts and
  // makes the room a chunk takes, instead of doing so once the chunk is here.
  FDecoder = std::make_unique<wire::TRowsDecoder>();
  FDecodeThread = std::make_unique<TChunkDecodeThread>();
  FDecodeThread->Start([this] {
    FDecoder->Reserve(kChunkTextRoom);
    FNextBlock.Reserve(wire::kChunkMaxRows * FColumns.size(), kChunkTextRoom);
  });
  FPreparing = true;
}

TDBXStreamReader::~TDBXStreamReader() {
  if (!FEof && FReaderId > 0)
    if (auto session = FSession.lock()) session->CloseReader(FReaderId);
}

void TDBXStreamReader::CheckOrdinal(int ordinal) const {
  if (ordinal < 0 || ordinal >= ColumnCount())
    throw TDBXError("Column ordinal " + std::to_string(ordinal) + " is out of range (" +
                    std::to_string(ColumnCount()) + " columns)");
}

const TDBXValueType& TDBXStreamReader::ValueType(int ordinal) const {
  CheckOrdinal(ordinal);
  return FTypes[static_cast<size_t>(ordinal)];
}

TDBXWritableValue& TDBXStreamReader::Value(int ordinal) {
  CheckOrdinal(ordinal);
  return FValues[static_cast<size_t>(ordinal)];
}

void TDBXStreamReader::LoadRow(const wire::TWireRow& row) {
  if (row.size() != FValues.size()) throw TDBXError("A row of the reader has the wrong number of cells");
  for (size_t i = 0; i < row.size(); ++i) AssignCell(FValues[i], row[i]);
}

bool TDBXStreamReader::NextChunk() {
  if (FEof) return false;
  auto session = FSession.lock();
  if (!session) throw TDBXError("The connection of this reader has been closed");
  if (FNextError) std::rethrow_exception(std::exchange(FNextError, nullptr));
  if (!FNext) ReceiveNext(*session);  // the first fetch: nothing on its way yet
  wire::TRowsMsg chunk = TakeNext(*session);
  FRows = std::move(chunk.Rows);
  FRow = 0;
  FEof = chunk.Eof;
  if (FEof) {
    EndOfRows();
    return true;
  }
  session->FetchAhead(FReaderId);
  // The next chunk is taken in now only when that does not wait for the server: a caller
  // that stops after these rows must not wait for more. A failure to take it in is the
  // next call's, after these rows.
  if (session->ChunkAtHand(FReaderId)) {
    try {
      ReceiveNext(*session);
    } catch (...) {
      FNextError = std::current_exception();
    }
  }
  return true;
}

void TDBXStreamReader::ReceiveNext(TDBXSession& session) {
  // The decoder and its thread are made with a reader that has more chunks (Prepare).
  if (std::exchange(FPreparing, false)) {
    if (std::exception_ptr error = FDecodeThread->Wait()) std::rethrow_exception(error);
  }
  FNextBlock.Reset(FColumns.size());
  FNext = session.ReceiveChunk(FReaderId, FText);
  if (FNext->Arrived) return;
  FDecodeThread->Start([this] { FNextMessage = FDecoder->Decode(FText, FColumns, FNextBlock); });
}

wire::TRowsMsg TDBXStreamReader::TakeNext(TDBXSession& session) {
  std::exception_ptr error;
  if (!FNext->Arrived) error = FDecodeThread->Wait();
  TDBXSession::TChunkText text = std::move(*FNext);
  FNext.reset();
  wire::TRowsMsg chunk =
      session.AcceptChunk(FReaderId, FColumns, std::move(text), std::exchange(FNextMessage, {}), error);
  std::swap(FBlock, FNextBlock);
  return chunk;
}

void TDBXStreamReader::EndOfRows() {
  // What served the chunks is not needed any more.
  FDecodeThread.reset();
  FDecoder.reset();
  std::string().swap(FText);
  FNextBlock = wire::TRowBlock();
}

const wire::TRowBlock* TDBXStreamReader::NextBlock(size_t& first) {
  while (FRow >= RowsAtHand()) {
    if (!NextChunk()) return nullptr;  // Next ends the reader
  }
  if (!FRows.empty()) return nullptr;
  first = FRow;
  FRow = FBlock.RowCount();
  return &FBlock;
}

bool TDBXStreamReader::Next() {
  while (FRow >= RowsAtHand()) {
    if (!NextChunk()) {
      FRows.clear();
      FBlock.Reset(FColumns.size());
      FRow = 0;
      for (auto& value : FValues) value.SetNull();
      return false;
    }
  }
  if (!FRows.empty()) {
    LoadRow(FRows[FRow++]);
    return true;
  }
  for (size_t i = 0; i < FValues.size(); ++i) AssignBlockCell(FValues[i], FBlock, FRow, i, FColumns[i].Type);
  ++FRow;
  return true;
}

}  // namespace ds

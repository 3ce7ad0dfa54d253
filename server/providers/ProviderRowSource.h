#pragma once
// The rows of a provider as a reader the session streams: read from the store in batches
// that continue after the last key, so no lock is held while the client fetches.
#include <deque>
#include <memory>

#include "server/core/RowSource.h"
#include "server/providers/EarlyRanges.h"
#include "server/providers/KeyRangeReader.h"
#include "server/store/CatalogueStore.h"
#include "server/store/ParallelReads.h"

namespace ds::server {

/// Streams a provider's rows in key order.
class TProviderRowSource final : public IRowSource {
 public:
  /// Reads query.MaxRows rows (-1: all) after query.Skip, batchRows at a time; the encoded
  /// path reads chunksPerRead chunks' worth at a time (0: as many as the store suggests) and,
  /// past its first chunk, up to parallelReads key ranges at once where the store can (0: as
  /// many as it suggests, within kRangesAhead; 1: one read after another).
  TProviderRowSource(std::shared_ptr<ICatalogueStore> store, const TTableDef& table, TRowQuery query,
                     int64_t batchRows = 1000, size_t chunksPerRead = 0, size_t parallelReads = 0);
  /// Ends a planning of ranges that may still wait for a store thread.
  ~TProviderRowSource() override;
  /// Key ranges one reader has read at once at most: the store's threads are shared by all.
  static constexpr size_t kRangesAhead = 3;
  const std::vector<wire::TColumnDesc>& Columns() const override { return FColumns; }
  bool Next(wire::TWireRow& row) override;
  /// Ranges read side by side count as chunks read at once: the reader keeps as many more
  /// chunks ready, and starts the next range as soon as a chunk is taken.
  size_t ChunksPerRead() const override { return InRanges() ? FParallelReads : FChunksPerRead; }
  /// Reads straight from the store into JSON text, one query per call.
  size_t AppendEncoded(std::string& out, size_t maxRows, size_t maxBytes, bool& exhausted) override;

 private:
  void ReadBatch();
  /// Reads the next rows' text into FText, or straight into out when one chunk is read at a time.
  int64_t ReadText(std::string& out, size_t maxRows, size_t maxBytes);
  /// Moves rows from FText to out within the chunk's limits.
  size_t TakeText(std::string& out, size_t maxRows, size_t maxBytes);
  /// Reads the first chunk of a read that may go on as key ranges.
  int64_t ReadFirstChunk(std::string& out, size_t maxRows, size_t maxBytes);
  /// Plans the ranges after the chunk being read, of which chunkRowsLeft rows are still to
  /// be read, on a thread of the store; its rows so far took rowBytes each.
  void StartEarlyRanges(size_t chunkRowsLeft, double rowBytes);
  /// The plan of the ranges after the first chunk.
  TKeyRangePlan RangePlan() const;
  /// Reads on as key ranges side by side, after the first chunk (of firstRows rows asked for).
  void StartRanges(size_t firstRows, int64_t got);
  /// How many key ranges the store reads at once (1: none side by side).
  size_t RangeThreads() const { return FRangeReads ? FRangeReads->Threads() : 1; }
  /// True when a long read goes on as key ranges.
  bool InRanges() const { return FParallelReads > 1 && FChunksPerRead <= 1; }
  /// Puts the next key range's rows in FText.
  void NextRange();

  std::shared_ptr<ICatalogueStore> FStore;
  std::shared_ptr<IParallelReads> FRangeReads;  // null where the store reads no ranges side by side
  const TTableDef& FTable;
  TRowQuery FQuery;
  int64_t FBatchRows;
  int64_t FRemaining;  // -1: no limit
  bool FExhausted = false;
  std::vector<wire::TColumnDesc> FColumns;
  std::deque<TStoreRow> FBuffer;
  size_t FChunksPerRead;
  // Rows read for later chunks: their text, where each row ends in it, the next one to go.
  std::string FText;
  std::vector<size_t> FRowEnds;
  size_t FNextRow = 0;
  // Past the first chunk, the rows come as key ranges read side by side.
  size_t FParallelReads;
  std::unique_ptr<TKeyRangeReader> FRanges;
  std::shared_ptr<TEarlyRanges> FEarly;
};

}  // namespace ds::server

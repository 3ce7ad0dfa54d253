#include "server/providers/ProviderRowSource.h"

#include <algorithm>

#include "platform/sys/Exceptions.h"
#include "platform/wire/WireLimits.h"
#include "server/providers/WireCells.h"

namespace ds::server {
namespace {

// The store's key-range reads, sharing the store's ownership, or null.
std::shared_ptr<IParallelReads> RangeReadsOf(const std::shared_ptr<ICatalogueStore>& store) {
  IParallelReads* reads = store->ParallelReads();
  return reads ? std::shared_ptr<IParallelReads>(store, reads) : nullptr;
}

}  // namespace

TProviderRowSource::TProviderRowSource(std::shared_ptr<ICatalogueStore> store, const TTableDef& table, TRowQuery query,
                                       int64_t batchRows, size_t chunksPerRead, size_t parallelReads)
    : FStore(std::move(store)), FRangeReads(RangeReadsOf(FStore)), FTable(table), FQuery(std::move(query)), FBatchRows(batchRows),
      FRemaining(FQuery.MaxRows), FColumns(ColumnsOf(table)),
      FChunksPerRead(chunksPerRead ? chunksPerRead : FStore->ChunksPerRead()),
      FParallelReads(std::min(parallelReads ? parallelReads : std::min(kRangesAhead, RangeThreads()),
                              RangeThreads())) {
  FExhausted = FRemaining == 0;
}

TProviderRowSource::~TProviderRowSource() {
  if (FEarly) FEarly->Take(std::nullopt);
}

void TProviderRowSource::ReadBatch() {
  TRowQuery batch = FQuery;
  batch.MaxRows = FRemaining < 0 ? FBatchRows : std::min(FBatchRows, FRemaining);
  int64_t got = 0;
  FStore->SelectRows(FTable, batch, [&](const TStoreRow& row) {
    FBuffer.push_back(row);
    ++got;
    return true;
  });
  if (got < batch.MaxRows) FExhausted = true;
  if (FRemaining > 0) {
    FRemaining -= got;
    if (FRemaining == 0) FExhausted = true;
  }
  if (got > 0) {
    // Later batches continue after the last key instead of skipping again.
    FQuery.Skip = 0;
    FQuery.AfterKey = FBuffer.back()[FTable.KeyFields().at(0)];
  }
}

bool TProviderRowSource::Next(wire::TWireRow& row) {
  if (FNextRow < FRowEnds.size() || FRanges) throw EInvalidOperation("Rows read as text are still to be taken as text");
  if (FBuffer.empty() && !FExhausted) ReadBatch();
  if (FBuffer.empty()) return false;
  row = ToWireRow(FBuffer.front(), FTable);
  FBuffer.pop_front();
  return true;
}

size_t TProviderRowSource::AppendEncoded(std::string& out, size_t maxRows, size_t maxBytes, bool& exhausted) {
  size_t rows = 0;
  // Rows that Next read ahead go first.
  while (!FBuffer.empty() && rows < maxRows && out.size() < maxBytes) {
    wire::AppendEncodedRow(FColumns, ToWireRow(FBuffer.front(), FTable), out);
    FBuffer.pop_front();
    ++rows;
  }
  while (FBuffer.empty() && rows < maxRows && out.size() < maxBytes) {
    if (FNextRow < FRowEnds.size()) {
      rows += TakeText(out, maxRows - rows, maxBytes);
      continue;
    }
    if (FExhausted) break;
    if (FRanges) {
      NextRange();
      continue;
    }
    // A read of more than a chunk goes on as key ranges read side by side. The first chunk
    // is read here, on the thread that waits for it: on a busy machine a hand-off to
    // another thread costs more than the chunk's read.
    const size_t want = maxRows - rows;
    const int64_t got = InRanges() && rows == 0 ? ReadFirstChunk(out, want, maxBytes) : ReadText(out, want, maxBytes);
    rows += static_cast<size_t>(got);
    if (!FExhausted && InRanges()) StartRanges(want, got);
    if (FEarly) FEarly->Take(std::nullopt);
    FEarly.reset();
  }
  exhausted = FExhausted && FBuffer.empty() && FNextRow == FRowEnds.size();
  return rows;
}

int64_t TProviderRowSource::ReadText(std::string& out, size_t maxRows, size_t maxBytes) {
  // One chunk at a time goes straight into the chunk; more are kept here to be cut into
  // chunks, by the same rule as if each had been read on its own.
  const bool direct = FChunksPerRead <= 1;
  const size_t readRows = direct ? maxRows : maxRows * FChunksPerRead;
  const size_t readBytes = direct ? maxBytes : maxBytes * FChunksPerRead;
  std::string& into = direct ? out : FText;
  if (!direct) {
    FText.clear();
    FRowEnds.clear();
    FNextRow = 0;
  }
  TRowQuery batch = FQuery;
  const int64_t want = static_cast<int64_t>(readRows);
  batch.MaxRows = FRemaining < 0 ? want : std::min(want, FRemaining);
  TStoreValue lastKey;
  const int64_t got = FStore->SelectRowsJSON(FTable, batch, readBytes, into, lastKey, direct ? nullptr : &FRowEnds);
  // Fewer rows than asked for with room left: the table has no more.
  if (got == 0 || (got < batch.MaxRows && into.size() < readBytes)) FExhausted = true;
  if (FRemaining > 0) {
    FRemaining -= got;
    if (FRemaining == 0) FExhausted = true;
  }
  if (got > 0) {
    FQuery.Skip = 0;
    FQuery.AfterKey = std::move(lastKey);
  }
  return direct ? got : 0;
}

int64_t TProviderRowSource::ReadFirstChunk(std::string& out, size_t maxRows, size_t maxBytes) {
  // Its first fifth is read on its own: when that does not end the rows, the ranges after
  // the chunk are planned on a thread of the store while the rest of it is read, so the
  // next chunks are on their way when the call is answered. Small reads plan nothing.
  const size_t head = maxRows / 5;
  if (head == 0) return ReadText(out, maxRows, maxBytes);
  int64_t got = ReadText(out, head, maxBytes);
  if (FExhausted || got < static_cast<int64_t>(head) || out.size() >= maxBytes) return got;
  StartEarlyRanges(maxRows - head, static_cast<double>(out.size()) / static_cast<double>(got));
  return got + ReadText(out, maxRows - head, maxBytes);
}

void TProviderRowSource::StartEarlyRanges(size_t chunkRowsLeft, double rowBytes) {
  const int64_t left = static_cast<int64_t>(chunkRowsLeft);
  // Nothing follows a chunk that reaches the limit.
  if (FRemaining >= 0 && FRemaining <= left) return;
  TRowQuery rest{FQuery.Filter, 0, FRemaining < 0 ? -1 : FRemaining - left, std::nullopt};
  // These ranges have the rest of the first chunk's read to be read in: they are as large
  // as later ones, by the size of the rows read so far.
  TKeyRangePlan plan = RangePlan();
  const double rows = static_cast<double>(plan.TargetBytes) / std::max(1.0, rowBytes);
  plan.FirstRows = rows >= static_cast<double>(plan.Rows) ? plan.Rows : std::max<int64_t>(1, static_cast<int64_t>(rows));
  FEarly = std::make_shared<TEarlyRanges>(FRangeReads, FTable, FQuery, left, std::move(rest), plan);
  FEarly->Post();
}

TKeyRangePlan TProviderRowSource::RangePlan() const {
  TKeyRangePlan plan;
  plan.Ahead = FParallelReads;
  plan.Rows = static_cast<int64_t>(wire::kChunkMaxRows);
  // The first ranges are smaller, so the next chunk is soon ready.
  plan.FirstRows = (plan.Rows + static_cast<int64_t>(plan.Ahead) - 1) / static_cast<int64_t>(plan.Ahead);
  plan.TargetBytes = wire::kChunkMaxBytes;
  plan.MaxBytes = 2 * wire::kChunkMaxBytes;
  return plan;
}

void TProviderRowSource::StartRanges(size_t firstRows, int64_t got) {
  // The ranges planned early start right after the chunk when it ended at its row bound
  // where it was expected to.
  if (FEarly) FRanges = FEarly->Take(got == static_cast<int64_t>(firstRows) ? FQuery.AfterKey : std::nullopt);
  FEarly.reset();
  if (FRanges) return;
  TRowQuery rest{FQuery.Filter, 0, FRemaining, FQuery.AfterKey};
  FRanges = std::make_unique<TKeyRangeReader>(FRangeReads, FTable, std::move(rest), RangePlan());
}

void TProviderRowSource::NextRange() {
  TRangeText range;
  if (!FRanges->Next(range)) {
    FExhausted = true;
    return;
  }
  FText = std::move(range.Text);
  FRowEnds = std::move(range.RowEnds);
  FNextRow = 0;
  // The last rows are handed out: as a read that reached its limit, the chunk is the last.
  FExhausted = FRanges->LimitReached();
}

size_t TProviderRowSource::TakeText(std::string& out, size_t maxRows, size_t maxBytes) {
  // The rows that go are found first and then appended in one piece, with the commas
  // between them that the text already holds.
  const size_t begin = FNextRow == 0 ? 0 : FRowEnds[FNextRow - 1] + 1;  // after the comma
  const size_t comma = out.empty() ? 0 : 1;
  size_t end = FNextRow;  // one past the last row that goes
  // Before each row, out would hold as much as the rows before it add.
  while (end < FRowEnds.size() && end - FNextRow < maxRows &&
         (end == FNextRow ? out.size() : out.size() + comma + FRowEnds[end - 1] - begin) < maxBytes)
    ++end;
  if (end == FNextRow) return 0;
  const size_t stop = FRowEnds[end - 1];
  if (out.empty() && begin == 0 && stop == FText.size()) {
    out.swap(FText);  // a whole range that is one chunk goes as it is
  } else {
    if (comma) out.push_back(',');
    out.append(FText, begin, stop - begin);
  }
  const size_t rows = end - FNextRow;
  FNextRow = end;
  return rows;
}

}  // namespace ds::server

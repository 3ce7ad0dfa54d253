#include "server/providers/ProviderRowSource.h"

#include "server/providers/WireCells.h"

namespace ds::server {

TProviderRowSource::TProviderRowSource(std::shared_ptr<TStore> store, const TTableDef& table, TRowQuery query,
                                       int64_t batchRows)
    : FStore(std::move(store)), FTable(table), FQuery(std::move(query)), FBatchRows(batchRows),
      FRemaining(FQuery.MaxRows), FColumns(ColumnsOf(table)) {
  FExhausted = FRemaining == 0;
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
  while (FBuffer.empty() && !FExhausted && rows < maxRows && out.size() < maxBytes) {
    TRowQuery batch = FQuery;
    const int64_t want = static_cast<int64_t>(maxRows - rows);
    batch.MaxRows = FRemaining < 0 ? want : std::min(want, FRemaining);
    TStoreValue lastKey;
    const int64_t got = FStore->SelectRowsJSON(FTable, batch, maxBytes, out, lastKey);
    // Fewer rows than asked for with room left in the chunk: the table has no more.
    if (got == 0 || (got < batch.MaxRows && out.size() < maxBytes)) FExhausted = true;
    if (FRemaining > 0) {
      FRemaining -= got;
      if (FRemaining == 0) FExhausted = true;
    }
    if (got > 0) {
      FQuery.Skip = 0;
      FQuery.AfterKey = std::move(lastKey);
    }
    rows += static_cast<size_t>(got);
  }
  exhausted = FExhausted && FBuffer.empty();
  return rows;
}

}  // namespace ds::server

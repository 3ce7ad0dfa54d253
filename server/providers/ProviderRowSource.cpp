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

}  // namespace ds::server

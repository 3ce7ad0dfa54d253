#pragma once
// The rows of a provider as a reader the session streams: read from the store in batches
// that continue after the last key, so no lock is held while the client fetches.
#include <deque>
#include <memory>

#include "server/core/RowSource.h"
#include "server/store/Store.h"

namespace ds::server {

/// Streams a provider's rows in key order.
class TProviderRowSource final : public IRowSource {
 public:
  /// Reads query.MaxRows rows (-1: all) after query.Skip, batchRows at a time.
  TProviderRowSource(std::shared_ptr<TStore> store, const TTableDef& table, TRowQuery query,
                     int64_t batchRows = 1000);
  const std::vector<wire::TColumnDesc>& Columns() const override { return FColumns; }
  bool Next(wire::TWireRow& row) override;
  /// Reads straight from the store into JSON text, one query per call.
  size_t AppendEncoded(std::string& out, size_t maxRows, size_t maxBytes, bool& exhausted) override;

 private:
  void ReadBatch();

  std::shared_ptr<TStore> FStore;
  const TTableDef& FTable;
  TRowQuery FQuery;
  int64_t FBatchRows;
  int64_t FRemaining;  // -1: no limit
  bool FExhausted = false;
  std::vector<wire::TColumnDesc> FColumns;
  std::deque<TStoreRow> FBuffer;
};

}  // namespace ds::server

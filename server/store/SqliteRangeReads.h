#pragma once
// The SQLite store's key-range reads: on the read-only connections and threads of its read
// pool, beside the shared connection and without its lock.
#include "server/store/ParallelReads.h"
#include "server/store/SqliteReadPool.h"

namespace ds::server {

/// IParallelReads on a read pool, which must outlive it.
class TSqliteRangeReads final : public IParallelReads {
 public:
  explicit TSqliteRangeReads(TSqliteReadPool& pool) : FPool(pool) {}

  size_t Threads() const override { return FPool.Threads(); }
  std::optional<TStoreValue> KeyAt(const TTableDef& table, const TRowQuery& query, int64_t offset) override;
  std::shared_ptr<TRangeRead> ReadRangeJSON(const TTableDef& table, TRowQuery query, std::optional<TStoreValue> upTo,
                                            size_t maxBytes) override;
  void PostRead(std::function<void()> task) override { FPool.Post(std::move(task)); }

 private:
  TSqliteReadPool& FPool;
};

}  // namespace ds::server

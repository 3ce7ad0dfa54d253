#pragma once
// A capability a store may offer beside its catalogue role: reading one read's rows as
// several key ranges at once, each on a connection and a thread of the store's own.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "server/store/RangeRead.h"
#include "server/store/StoreRecords.h"
#include "server/store/TableDef.h"

namespace ds::server {

/// Asked for through ICatalogueStore::ParallelReads; a store that cannot read side by side
/// offers none. Every member is safe to call from several sessions at once.
class IParallelReads {
 public:
  virtual ~IParallelReads() = default;

  /// How many key ranges the store reads at once (at least two).
  virtual size_t Threads() const = 0;
  /// The first key field of the row that lies offset rows into what query selects (its skip
  /// counted, its limit not), or nothing when it selects no more rows than that.
  virtual std::optional<TStoreValue> KeyAt(const TTableDef& table, const TRowQuery& query, int64_t offset) = 0;
  /// Starts reading, on a thread of the store's own, what query selects with the first key
  /// field up to upTo (none: no bound), as SelectRowsJSON writes it, stopping after the row
  /// that brings the text to maxBytes.
  virtual std::shared_ptr<TRangeRead> ReadRangeJSON(const TTableDef& table, TRowQuery query,
                                                    std::optional<TStoreValue> upTo, size_t maxBytes) = 0;
  /// Queues a task (that must not raise) for the threads ReadRangeJSON reads on, behind the
  /// reads queued before it.
  virtual void PostRead(std::function<void()> task) = 0;
};

}  // namespace ds::server

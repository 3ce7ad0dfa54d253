/*
 * Reads key ranges of a table on pooled read-only connections. KeyAt finds the key at a position
 * on the calling thread, while ReadRangeJSON posts a task that fills a TRangeText and returns its
 * handle at once.
 */
#include "server/store/SqliteRangeReads.h"

#include <algorithm>

#include "server/store/SqlText.h"
#include "server/store/SqliteRowReads.h"

namespace ds::server {
namespace {

void ReadRange(TSqliteConnection& db, const TTableDef& table, const TRowQuery& query,
               const std::optional<TStoreValue>& upTo, size_t maxBytes, TRangeText& range) {
  auto stmt = db.Prepare(SelectRangeSql(table, MatchFields(query), query.AfterKey.has_value(), upTo.has_value()));
  BindLimit(stmt, BindRange(stmt, query, upTo), query);
  const int64_t rows = AppendRowsJSON(stmt, table, maxBytes, range.Text, range.LastKey, &range.RowEnds);
  // Also true when the rows happen to end exactly at a limit: 100 rows with MaxRows 100 count as
  // cut.
  range.Cut = range.Text.size() >= maxBytes || (query.MaxRows >= 0 && rows >= query.MaxRows);
}

}  // namespace

std::optional<TStoreValue> TSqliteRangeReads::KeyAt(const TTableDef& table, const TRowQuery& query, int64_t offset) {
  const int key = table.KeyFields().at(0);
  // Declared before the statement, so the statement is reset before the connection goes back to
  // the pool.
  TSqliteReadLease db = FPool.Acquire();
  auto stmt = db->Prepare(KeyAtSql(table, MatchFields(query), query.AfterKey.has_value()));
  const int param = BindRange(stmt, query, std::nullopt);
  // Negative parts count as 0: Skip 20 with offset 100 looks at position 120, Skip -1 at 100.
  stmt.Bind(param, std::max<int64_t>(0, query.Skip) + std::max<int64_t>(0, offset));
  if (!stmt.Step()) return std::nullopt;
  return stmt.Column(0, table.Fields[static_cast<size_t>(key)].Kind);
}

std::shared_ptr<TRangeRead> TSqliteRangeReads::ReadRangeJSON(const TTableDef& table, TRowQuery query,
                                                             std::optional<TStoreValue> upTo, size_t maxBytes) {
  // The task owns its query and bound but refers to the table and pool, which must outlive it.
  auto read = std::make_shared<TRangeRead>(
      [pool = &FPool, &table, query = std::move(query), upTo = std::move(upTo), maxBytes] {
        TRangeText range;
        if (query.MaxRows != 0) ReadRange(*pool->Acquire(), table, query, upTo, maxBytes, range);
        return range;
      });
  FPool.Post([read] { read->Run(); });
  return read;
}

}  // namespace ds::server

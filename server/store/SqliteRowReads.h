#pragma once
// The pieces of a read of a catalogue table on an SQLite connection that the store's own
// reads and its key-range reads share: binding a query and writing rows as JSON text.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/store/SqliteConnection.h"
#include "server/store/StoreRecords.h"
#include "server/store/TableDef.h"

namespace ds::server {

/// The catalogue indexes of the fields the query matches, in its order.
std::vector<int> MatchFields(const TRowQuery& query);
/// Binds a query's match values and, as present, its after key and upTo; returns the next parameter.
int BindRange(TSqliteStatement& stmt, const TRowQuery& query, const std::optional<TStoreValue>& upTo);
/// Binds the query's limit and skip at param and the one after it.
void BindLimit(TSqliteStatement& stmt, int param, const TRowQuery& query);
/// Appends the statement's rows as JSON text until it ends or out reaches maxBytes (see
/// ICatalogueStore::SelectRowsJSON); returns the rows appended.
int64_t AppendRowsJSON(TSqliteStatement& stmt, const TTableDef& table, size_t maxBytes, std::string& out,
                       TStoreValue& lastKey, std::vector<size_t>* rowEnds);

}  // namespace ds::server

/*
 * Turns a query into bound parameters and result rows into comma-separated JSON arrays. BindRange
 * returns the parameter number that BindLimit starts from, so they run in that order.
 */
#include "server/store/SqliteRowReads.h"

namespace ds::server {

std::vector<int> MatchFields(const TRowQuery& query) {
  std::vector<int> fields;
  for (const auto& match : query.Filter) fields.push_back(match.FieldIndex);
  return fields;
}

int BindRange(TSqliteStatement& stmt, const TRowQuery& query, const std::optional<TStoreValue>& upTo) {
  int param = 1;
  for (const auto& match : query.Filter) stmt.Bind(param++, match.Value);
  if (query.AfterKey) stmt.Bind(param++, *query.AfterKey);
  if (upTo) stmt.Bind(param++, *upTo);
  return param;
}

void BindLimit(TSqliteStatement& stmt, int param, const TRowQuery& query) {
  // SQLite reads a LIMIT of -1 as no limit.
  stmt.Bind(param, query.MaxRows < 0 ? int64_t{-1} : query.MaxRows);
  stmt.Bind(param + 1, query.Skip < 0 ? int64_t{0} : query.Skip);
}

int64_t AppendRowsJSON(TSqliteStatement& stmt, const TTableDef& table, size_t maxBytes, std::string& out,
                       TStoreValue& lastKey, std::vector<size_t>* rowEnds) {
  const int key = table.KeyFields().at(0);
  int64_t rows = 0;
  // Size is tested before stepping, so no row is fetched and then dropped; the last row may
  // overshoot maxBytes.
  while (out.size() < maxBytes && stmt.Step()) {
    if (!out.empty()) out.push_back(',');
    out.push_back('[');
    for (size_t i = 0; i < table.Fields.size(); ++i) {
      if (i > 0) out.push_back(',');
      stmt.AppendColumnJSON(static_cast<int>(i), table.Fields[i].Kind, out);
    }
    out.push_back(']');
    if (rowEnds) rowEnds->push_back(out.size());
    // Stays untouched when no row is appended.
    lastKey = stmt.Column(key, table.Fields[static_cast<size_t>(key)].Kind);
    ++rows;
  }
  return rows;
}

}  // namespace ds::server

#pragma once
// The same work done straight with libpq, as the yardstick for a PostgreSQL-backed server.
#include <cstdint>
#include <string>
#include <vector>

namespace ds::bench {

/// Old values of one BENCH row, for the WHERE of an update.
struct TPgBenchRow {
  int32_t Id;
  std::string Name;
  double Amount;
  int32_t Qty;
  double Created;
  int32_t Active;
};

/// Fetches every BENCH row in key order with one query, reading every column; returns the rows.
int64_t FetchBench(const std::string& uri);
/// The first count rows.
std::vector<TPgBenchRow> FirstPgBenchRows(const std::string& uri, int count);
/// Adds one to AMOUNT of each row with one prepared statement in one transaction, locating
/// each row by all its old values as the provider does.
void UpdatePgBench(const std::string& uri, const std::vector<TPgBenchRow>& rows);

}  // namespace ds::bench

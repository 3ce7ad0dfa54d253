#pragma once
// The same work done straight on SQLite, as the yardstick for the client dataset.
#include <cstdint>
#include <filesystem>
#include <vector>

namespace ds::bench {

/// Old values of one BENCH row, for the WHERE of an update.
struct TBenchRow {
  int32_t Id;
  std::string Name;
  double Amount;
  int32_t Qty;
  double Created;
  int32_t Active;
};

/// Reads every column of every BENCH row in key order; returns the rows read.
int64_t ScanBench(const std::filesystem::path& db);
/// Sum of the raw sizes of every row's values (4+len+8+4+8+1 bytes).
int64_t RawBenchBytes(const std::filesystem::path& db);
/// The first count rows.
std::vector<TBenchRow> FirstBenchRows(const std::filesystem::path& db, int count);
/// Adds one to AMOUNT of each row with prepared statements in one transaction, locating
/// each row by all its old values as the provider does.
void UpdateBench(const std::filesystem::path& db, const std::vector<TBenchRow>& rows);
/// Copies the live database into a new file.
void CopyDatabase(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace ds::bench

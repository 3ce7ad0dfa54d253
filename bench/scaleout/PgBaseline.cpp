/*
 * Reads and updates the BENCH table over libpq in binary format. Each entry point opens its own
 * connection, and the owning pointers close it and free results on return or on an exception. Big
 * and BigBytes convert between host values and PostgreSQL's big-endian bytes. Rows from
 * FirstPgBenchRows can be passed to UpdatePgBench as the old values to match.
 */
#include "PgBaseline.h"

#include <libpq-fe.h>

#include <bit>
#include <memory>
#include <stdexcept>

namespace ds::bench {
namespace {

using TConn = std::unique_ptr<PGconn, decltype(&PQfinish)>;
using TResult = std::unique_ptr<PGresult, decltype(&PQclear)>;

TConn Connect(const std::string& uri) {
  // libpq hands back a connection object even when connecting fails, so it is owned before the
  // status test and the throw releases it.
  TConn conn(PQconnectdb(uri.c_str()), PQfinish);
  if (PQstatus(conn.get()) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(conn.get()));
  return conn;
}

TResult Check(PGconn* conn, PGresult* result) {
  // Ownership comes first so that a failed result is cleared when this throws. A null result reads
  // as a fatal error and throws as well.
  TResult owned(result, PQclear);
  const ExecStatusType status = PQresultStatus(result);
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) throw std::runtime_error(PQerrorMessage(conn));
  return owned;
}

uint64_t Big(const char* p, int size) {
  uint64_t v = 0;
  // The bytes 00 00 01 02 give 258. Without the unsigned cast a byte of 0x80 or more would be
  // sign-extended and overwrite the higher bits.
  for (int i = 0; i < size; ++i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

std::string BigBytes(uint64_t v, int size) {
  std::string bytes(static_cast<size_t>(size), '\0');
  // Fills from the last byte backwards, the reverse of Big: 258 in 4 bytes becomes 00 00 01 02.
  for (int i = size - 1; i >= 0; --i, v >>= 8) bytes[static_cast<size_t>(i)] = static_cast<char>(v & 0xFF);
  return bytes;
}

// Row reads these columns by position, so the order here must match its indexes. FirstPgBenchRows
// appends a LIMIT, so the text has to stay open at the end.
constexpr const char* kSelect = "SELECT ID, NAME, AMOUNT, QTY, CREATED, ACTIVE FROM BENCH ORDER BY ID";

TPgBenchRow Row(const PGresult* r, int i) {
  return {static_cast<int32_t>(Big(PQgetvalue(r, i, 0), 4)),
          std::string(PQgetvalue(r, i, 1), static_cast<size_t>(PQgetlength(r, i, 1))),
          std::bit_cast<double>(Big(PQgetvalue(r, i, 2), 8)), static_cast<int32_t>(Big(PQgetvalue(r, i, 3), 4)),
          std::bit_cast<double>(Big(PQgetvalue(r, i, 4), 8)), static_cast<int32_t>(Big(PQgetvalue(r, i, 5), 4))};
}

}  // namespace

int64_t FetchBench(const std::string& uri) {
  TConn conn = Connect(uri);
  TResult r = Check(conn.get(), PQexecParams(conn.get(), kSelect, 0, nullptr, nullptr, nullptr, nullptr, 1));
  int64_t checksum = 0;
  const int n = PQntuples(r.get());
  for (int i = 0; i < n; ++i) {
    const TPgBenchRow row = Row(r.get(), i);
    checksum += row.Id + static_cast<int64_t>(row.Name.size()) + static_cast<int64_t>(row.Amount) + row.Qty +
                static_cast<int64_t>(row.Created) + row.Active;
  }
  // Making the result depend on the checksum keeps the compiler from dropping the column reads. A
  // sum of exactly 42 returns n + 1.
  return checksum == 42 ? n + 1 : n;
}

std::vector<TPgBenchRow> FirstPgBenchRows(const std::string& uri, int count) {
  TConn conn = Connect(uri);
  const std::string sql = std::string(kSelect) + " LIMIT " + std::to_string(count);
  TResult r = Check(conn.get(), PQexecParams(conn.get(), sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1));
  std::vector<TPgBenchRow> rows;
  for (int i = 0; i < PQntuples(r.get()); ++i) rows.push_back(Row(r.get(), i));
  return rows;
}

void UpdatePgBench(const std::string& uri, const std::vector<TPgBenchRow>& rows) {
  TConn conn = Connect(uri);
  PGconn* c = conn.get();
  // In the order of $1 to $7. Integers are declared wider than in TPgBenchRow, so they are
  // sign-extended to 8 bytes below; -1 becomes eight FF bytes.
  const Oid types[] = {701, 20, 25, 701, 20, 701, 20};
  Check(c, PQprepare(c, "upd",
                     "UPDATE BENCH SET AMOUNT = $1 WHERE ID = $2 AND NAME IS NOT DISTINCT FROM $3 "
                     "AND AMOUNT IS NOT DISTINCT FROM $4 AND QTY IS NOT DISTINCT FROM $5 AND CREATED IS NOT "
                     "DISTINCT FROM $6 AND ACTIVE IS NOT DISTINCT FROM $7",
                     7, types));
  Check(c, PQexec(c, "BEGIN"));
  for (const TPgBenchRow& row : rows) {
    const std::string v[] = {BigBytes(std::bit_cast<uint64_t>(row.Amount + 1), 8),
                             BigBytes(static_cast<uint64_t>(static_cast<int64_t>(row.Id)), 8),
                             row.Name,
                             BigBytes(std::bit_cast<uint64_t>(row.Amount), 8),
                             BigBytes(static_cast<uint64_t>(static_cast<int64_t>(row.Qty)), 8),
                             BigBytes(std::bit_cast<uint64_t>(row.Created), 8),
                             BigBytes(static_cast<uint64_t>(static_cast<int64_t>(row.Active)), 8)};
    const char* values[7];
    int lengths[7], formats[7];
    for (int i = 0; i < 7; ++i) {
      // These pointers borrow from v, which lives until the statement has run. Binary values may
      // contain zero bytes, so the lengths are passed too.
      values[i] = v[i].data();
      lengths[i] = static_cast<int>(v[i].size());
      formats[i] = 1;
    }
    TResult r = Check(c, PQexecPrepared(c, "upd", 7, values, lengths, formats, 1));
    // Exactly one row must match. Running the same rows twice fails here: an AMOUNT of 10 is 11
    // after the first commit. The throw closes the connection before COMMIT, so the server rolls
    // back the whole batch.
    if (std::string(PQcmdTuples(r.get())) != "1") throw std::runtime_error("a baseline update matched no row");
  }
  Check(c, PQexec(c, "COMMIT"));
}

}  // namespace ds::bench

/*
 * Refills the BENCH table inside one transaction, with SQL that lets the database generate the
 * rows itself. GenerateBigTable picks the SQLite or PostgreSQL variant by the store's actual
 * class; the formulas of both must stay alike.
 */
#include "server/store/BenchTable.h"

#include "platform/sys/Exceptions.h"
#include "server/store/PgWork.h"
#include "server/store/PostgresStore.h"
#include "server/store/SqliteStore.h"

namespace ds::server {
namespace {

// On a connection of its own to the file: the store's shared one stays free meanwhile.
void GenerateSqlite(const TSqliteStore& store, int64_t rows) {
  TSqliteConnection db(store.File());
  sqlite3_busy_timeout(db.Handle(), 30000);
  // Takes the write lock at the start, waiting up to 30 seconds for another writer.
  db.Exec("BEGIN IMMEDIATE");
  try {
    db.Exec("DELETE FROM BENCH");
    // Row 3 gets 'Generated row number 00000003', 0.75, 3, 45000 + 3/1440 and 1. With ?1 at 0 the
    // first SELECT yields nothing and the table stays empty.
    auto stmt = db.Prepare(
        "WITH RECURSIVE N(X) AS (SELECT 1 WHERE ?1 > 0 UNION ALL SELECT X + 1 FROM N WHERE X < ?1) "
        "INSERT INTO BENCH (ID, NAME, AMOUNT, QTY, CREATED, ACTIVE) "
        "SELECT X, printf('Generated row number %08d', X), X * 0.25, X % 1000, 45000 + X / 1440.0, X % 2 "
        "FROM N");
    stmt.Bind(1, rows).Run();
    db.Exec("COMMIT");
  } catch (...) {
    db.RollbackQuietly();
    throw;
  }
}

void GeneratePostgres(TPostgresStore& store, int64_t rows) {
  InPgTransaction(store.Pool(), "BEGIN", [&](TPgConnection& db) {
    // PostgreSQL undoes a TRUNCATE on rollback. In the insert, greatest() keeps lpad from cutting
    // numbers longer than 8 digits.
    db.Exec("TRUNCATE BENCH");
    // The same values as on SQLite, in floating-point arithmetic as there.
    db.Run("INSERT INTO BENCH (ID, NAME, AMOUNT, QTY, CREATED, ACTIVE) "
           "SELECT X, 'Generated row number ' || lpad(X::text, greatest(8, length(X::text)), '0'), "
           "X::float8 * 0.25, X % 1000, 45000 + X::float8 / 1440, X % 2 FROM generate_series(1, $1) AS X",
           TPgParams().AddInt(rows));
    // Refreshes the planner's statistics, which the bulk insert has made stale.
    db.Exec("ANALYZE BENCH");
  }, TPostgresStore::kTransactionAttempts);
}

}  // namespace

void GenerateBigTable(TStore& store, int64_t rows) {
  if (auto* sqlite = dynamic_cast<TSqliteStore*>(&store)) return GenerateSqlite(*sqlite, rows);
  if (auto* postgres = dynamic_cast<TPostgresStore*>(&store)) return GeneratePostgres(*postgres, rows);
  throw EInvalidOperation("Only the SQLite and the PostgreSQL store have a BENCH table to fill");
}

}  // namespace ds::server

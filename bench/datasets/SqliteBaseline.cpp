/*
 * Runs reads, updates and a file copy of the BENCH table through the SQLite C API. Each function
 * opens its own connection and releases it on return or throw, so calls share nothing but the
 * database file. FirstBenchRows supplies the old values that UpdateBench matches on, so it has to
 * run first.
 */
#include "SqliteBaseline.h"

#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace ds::bench {

namespace {

struct TDb {
  sqlite3* Handle = nullptr;
  explicit TDb(const std::filesystem::path& path) {
    if (sqlite3_open(path.c_str(), &Handle) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(Handle));
    sqlite3_busy_timeout(Handle, 10000);
  }
  ~TDb() { sqlite3_close(Handle); }
  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(Handle, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::string message = error ? error : "sqlite error";
      sqlite3_free(error);
      throw std::runtime_error(message);
    }
  }
};

// Declare it after its TDb: locals are destroyed in reverse order, and sqlite3_close refuses a
// connection that still has an unfinalized statement.
struct TStmt {
  sqlite3_stmt* Handle = nullptr;
  TStmt(TDb& db, const char* sql) {
    if (sqlite3_prepare_v2(db.Handle, sql, -1, &Handle, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db.Handle));
  }
  ~TStmt() { sqlite3_finalize(Handle); }
};

}  // namespace

int64_t ScanBench(const std::filesystem::path& path) {
  TDb db(path);
  TStmt s(db, "SELECT ID, NAME, AMOUNT, QTY, CREATED, ACTIVE FROM BENCH ORDER BY ID");
  int64_t rows = 0, check = 0;
  while (sqlite3_step(s.Handle) == SQLITE_ROW) {
    check += sqlite3_column_int(s.Handle, 0);
    // The text is fetched before its byte count, so that the count is of the UTF-8 form; a NULL
    // name adds 0.
    const unsigned char* name = sqlite3_column_text(s.Handle, 1);
    check += sqlite3_column_bytes(s.Handle, 1) + (name ? name[0] : 0);
    check += static_cast<int64_t>(sqlite3_column_double(s.Handle, 2));
    check += sqlite3_column_int(s.Handle, 3);
    check += static_cast<int64_t>(sqlite3_column_double(s.Handle, 4));
    check += sqlite3_column_int(s.Handle, 5);
    ++rows;
  }
  if (check == 42) ++rows;  // keeps the reads from being optimised away
  return rows;
}

int64_t RawBenchBytes(const std::filesystem::path& path) {
  TDb db(path);
  // The cast makes length() count bytes, not characters: "Zoé" gives 4, so its row adds 29. The
  // outer COALESCE turns the NULL sum of an empty table into 0.
  TStmt s(db, "SELECT COALESCE(SUM(4 + COALESCE(length(CAST(NAME AS BLOB)), 0) + 8 + 4 + 8 + 1), 0) FROM BENCH");
  return sqlite3_step(s.Handle) == SQLITE_ROW ? sqlite3_column_int64(s.Handle, 0) : 0;
}

std::vector<TBenchRow> FirstBenchRows(const std::filesystem::path& path, int count) {
  TDb db(path);
  TStmt s(db, "SELECT ID, NAME, AMOUNT, QTY, CREATED, ACTIVE FROM BENCH ORDER BY ID LIMIT ?1");
  sqlite3_bind_int(s.Handle, 1, count);
  std::vector<TBenchRow> rows;
  while (sqlite3_step(s.Handle) == SQLITE_ROW) {
    rows.push_back({sqlite3_column_int(s.Handle, 0),
                    reinterpret_cast<const char*>(sqlite3_column_text(s.Handle, 1)),
                    sqlite3_column_double(s.Handle, 2), sqlite3_column_int(s.Handle, 3),
                    sqlite3_column_double(s.Handle, 4), sqlite3_column_int(s.Handle, 5)});
  }
  return rows;
}

void UpdateBench(const std::filesystem::path& path, const std::vector<TBenchRow>& rows) {
  TDb db(path);
  // Takes the write lock up front, so waiting for another writer happens here, within the busy
  // timeout.
  db.Exec("BEGIN IMMEDIATE");
  TStmt s(db, "UPDATE BENCH SET AMOUNT = ?1 WHERE ID = ?2 AND NAME = ?3 AND AMOUNT = ?4 AND QTY = ?5 "
              "AND CREATED = ?6 AND ACTIVE = ?7");
  for (const TBenchRow& r : rows) {
    sqlite3_bind_double(s.Handle, 1, r.Amount + 1);
    sqlite3_bind_int(s.Handle, 2, r.Id);
    // SQLITE_STATIC makes no copy, so the name must stay unchanged until the step is done; rows
    // outlives the loop.
    sqlite3_bind_text(s.Handle, 3, r.Name.c_str(), static_cast<int>(r.Name.size()), SQLITE_STATIC);
    sqlite3_bind_double(s.Handle, 4, r.Amount);
    sqlite3_bind_int(s.Handle, 5, r.Qty);
    sqlite3_bind_double(s.Handle, 6, r.Created);
    sqlite3_bind_int(s.Handle, 7, r.Active);
    // A row whose stored values differ from the old ones matches nothing. The throw skips COMMIT,
    // and closing the connection rolls back the earlier updates too.
    if (sqlite3_step(s.Handle) != SQLITE_DONE || sqlite3_changes(db.Handle) != 1) {
      throw std::runtime_error("baseline update failed");
    }
    sqlite3_reset(s.Handle);
  }
  db.Exec("COMMIT");
}

void CopyDatabase(const std::filesystem::path& from, const std::filesystem::path& to) {
  TDb db(from);
  std::string target = to.string();
  std::string quoted;
  // Doubles each single quote for the SQL literal: it's.db becomes it''s.db.
  for (char c : target) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  db.Exec("VACUUM INTO '" + quoted + "'");
}

}  // namespace ds::bench

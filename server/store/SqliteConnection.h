#pragma once
// A SQLite connection with a cache of prepared statements. Not thread-safe by itself:
// the store serialises access to it.
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/sys/Exceptions.h"
#include "server/store/StoreRecords.h"
#include "server/store/TableDef.h"

namespace ds::server {

/// A statement broke a table rule (NOT NULL, UNIQUE, CHECK, foreign key).
DS_DECLARE_EXCEPTION(EStoreConstraintError, EDatabaseError);

/// A cached prepared statement in use; reset and unbound when it goes out of scope.
class TSqliteStatement {
 public:
  TSqliteStatement(sqlite3* db, sqlite3_stmt* stmt) : FDb(db), FStmt(stmt) {}
  TSqliteStatement(const TSqliteStatement&) = delete;
  TSqliteStatement& operator=(const TSqliteStatement&) = delete;
  ~TSqliteStatement();

  /// Binds a cell to a parameter (from 1).
  TSqliteStatement& Bind(int index, const TStoreValue& value);
  /// Binds raw bytes to a parameter (from 1).
  TSqliteStatement& BindBlob(int index, const std::string& bytes);
  /// Runs to the next row: true when there is one, false when done.
  bool Step();
  /// Runs a statement that returns no rows.
  void Run();
  /// A column of the current row (from 0) read as the given kind.
  TStoreValue Column(int index, TFieldKind kind) const;
  /// A column of the current row as a whole number (0 for NULL).
  int64_t ColumnInt(int index) const;
  /// A column of the current row as text (empty for NULL).
  std::string ColumnText(int index) const;
  /// A column of the current row as raw bytes.
  std::string ColumnBlob(int index) const;
  /// True when the column of the current row is NULL.
  bool ColumnIsNull(int index) const;
  /// Appends a column of the current row as the JSON payload of its kind's wire type.
  void AppendColumnJSON(int index, TFieldKind kind, std::string& out) const;

 private:
  sqlite3* FDb;
  sqlite3_stmt* FStmt;
};

/// An open SQLite database file.
class TSqliteConnection {
 public:
  /// How the file is opened.
  enum class TMode {
    ReadWrite,  ///< created when missing
    ReadOnly,   ///< must exist; nothing can be written through the connection
  };
  /// Opens the file (creating it in ReadWrite mode).
  explicit TSqliteConnection(const std::filesystem::path& file, TMode mode = TMode::ReadWrite);
  TSqliteConnection(const TSqliteConnection&) = delete;
  TSqliteConnection& operator=(const TSqliteConnection&) = delete;
  ~TSqliteConnection();

  /// A statement from the cache, prepared on first use.
  TSqliteStatement Prepare(const std::string& sql);
  /// Runs fixed SQL text with no parameters (schema, pragmas, transactions).
  void Exec(const char* sql);
  /// Rolls back the open transaction, if any; never raises (for clean-up paths).
  void RollbackQuietly() noexcept;
  /// Rows changed by the last statement.
  int64_t Changes() const;
  /// The raw handle (backup).
  sqlite3* Handle() const { return FDb; }

 private:
  sqlite3* FDb = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> FCache;
};

/// Raises the exception that fits a SQLite result code, with the database's message.
[[noreturn]] void RaiseSqliteError(sqlite3* db, int rc, const std::string& context);

}  // namespace ds::server

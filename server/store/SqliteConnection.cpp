/*
 * Wraps the SQLite C interface so that failures become exceptions and prepared statements are
 * reused. Prepare looks up the SQL text in the connection's cache and lends the statement to a
 * TSqliteStatement, which binds, steps and reads columns, then resets it on destruction. Two live
 * TSqliteStatement objects with the same SQL text would share one underlying statement, so the
 * first must be gone before the second is prepared. The connection owns the cached statements and
 * must outlive the objects that borrow them.
 */
#include "server/store/SqliteConnection.h"

#include <charconv>

#include "platform/wire/RowEncoder.h"

namespace ds::server {

// SQLite accepts this setting only before it is initialised, so the call belongs ahead of the
// first opened connection; later it returns false and changes nothing.
bool StopSqliteMemoryCount() { return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK; }

void RaiseSqliteError(sqlite3* db, int rc, const std::string& context) {
  std::string message = context + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  // The low byte of an extended code is its primary code: 2067, a UNIQUE violation, is 8 * 256 +
  // 19, and 19 is SQLITE_CONSTRAINT. Without the mask it would be raised as a plain database
  // error.
  if ((rc & 0xFF) == SQLITE_CONSTRAINT) throw EStoreConstraintError(message);
  throw EDatabaseError(message);
}

// The statement goes back to the cache, not to be finalised here. The reset ends a read that
// stopped before its last row, which could otherwise hold a lock; clearing the bindings drops old
// values and pointers set by BindView.
TSqliteStatement::~TSqliteStatement() {
  sqlite3_reset(FStmt);
  sqlite3_clear_bindings(FStmt);
}

namespace {

// The case numbers are positions in the TStoreValue variant, so reordering its types would break
// this switch. The last argument tells SQLite whether to copy the text.
int BindCell(sqlite3_stmt* stmt, int index, const TStoreValue& value, sqlite3_destructor_type text) {
  switch (value.index()) {
    case 1: return sqlite3_bind_int64(stmt, index, std::get<int64_t>(value));
    case 2: return sqlite3_bind_double(stmt, index, std::get<double>(value));
    case 3: {
      const auto& chars = std::get<std::string>(value);
      return sqlite3_bind_text(stmt, index, chars.data(), static_cast<int>(chars.size()), text);
    }
    default: return sqlite3_bind_null(stmt, index);
  }
}

}  // namespace

TSqliteStatement& TSqliteStatement::Bind(int index, const TStoreValue& value) {
  // SQLITE_TRANSIENT makes SQLite copy the text at once, so the value may be a temporary.
  if (int rc = BindCell(FStmt, index, value, SQLITE_TRANSIENT); rc != SQLITE_OK) RaiseSqliteError(FDb, rc, "bind");
  return *this;
}

TSqliteStatement& TSqliteStatement::BindView(int index, const TStoreValue& value) {
  // SQLITE_STATIC makes no copy: the text must stay alive and unchanged until the statement is
  // reset or the parameter is bound again.
  if (int rc = BindCell(FStmt, index, value, SQLITE_STATIC); rc != SQLITE_OK) RaiseSqliteError(FDb, rc, "bind");
  return *this;
}

TSqliteStatement& TSqliteStatement::BindView(int index, const TCellView& value) {
  int rc = SQLITE_OK;
  switch (value.Tag) {
    case TCellView::TTag::Int: rc = sqlite3_bind_int64(FStmt, index, value.Int); break;
    case TCellView::TTag::Double: rc = sqlite3_bind_double(FStmt, index, value.Double); break;
    case TCellView::TTag::Text:
      rc = sqlite3_bind_text(FStmt, index, value.Text.data(), static_cast<int>(value.Text.size()), SQLITE_STATIC);
      break;
    default: rc = sqlite3_bind_null(FStmt, index); break;
  }
  if (rc != SQLITE_OK) RaiseSqliteError(FDb, rc, "bind");
  return *this;
}

TSqliteStatement& TSqliteStatement::BindBlob(int index, const std::string& bytes) {
  int rc = sqlite3_bind_blob(FStmt, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) RaiseSqliteError(FDb, rc, "bind");
  return *this;
}

// Any code other than a row or the end, a busy database included, is raised.
bool TSqliteStatement::Step() {
  int rc = sqlite3_step(FStmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  RaiseSqliteError(FDb, rc, "SQL");
}

void TSqliteStatement::Run() {
  while (Step()) {
  }
}

// One look-up of a cell serves its type and its value: each sqlite3_column_* call finds the
// cell anew.
TStoreValue TSqliteStatement::Column(int index, TFieldKind kind) const {
  sqlite3_value* cell = sqlite3_column_value(FStmt, index);
  // Tested before any conversion, since SQLite would read NULL as 0 or 0.0 and the difference
  // would be lost.
  if (sqlite3_value_type(cell) == SQLITE_NULL) return {};
  switch (kind) {
    case TFieldKind::Int32:
    case TFieldKind::Boolean: return static_cast<int64_t>(sqlite3_value_int64(cell));
    case TFieldKind::Double:
    case TFieldKind::DateTime: return sqlite3_value_double(cell);
    case TFieldKind::AnsiString:
    case TFieldKind::WideString: {
      // The text is fetched before its size, because fetching may convert the cell and
      // sqlite3_value_bytes must count the converted bytes.
      const unsigned char* text = sqlite3_value_text(cell);
      if (!text) return std::string();
      return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_value_bytes(cell)));
    }
  }
  return {};
}

// Writes straight into out, without building a TStoreValue or a string for each cell.
void TSqliteStatement::AppendColumnJSON(int index, TFieldKind kind, std::string& out) const {
  sqlite3_value* cell = sqlite3_column_value(FStmt, index);
  if (sqlite3_value_type(cell) == SQLITE_NULL) {
    out.append("null", 4);
    return;
  }
  switch (kind) {
    case TFieldKind::Int32: {
      // The longest 32-bit number, -2147483648, has 11 characters, so to_chars cannot run out of
      // room.
      char text[16];
      const auto end = std::to_chars(text, text + sizeof text, static_cast<int32_t>(sqlite3_value_int64(cell))).ptr;
      out.append(text, static_cast<size_t>(end - text));
      return;
    }
    case TFieldKind::Boolean:
      if (sqlite3_value_int64(cell) != 0) out.append("true", 4);
      else out.append("false", 5);
      return;
    case TFieldKind::Double:
    case TFieldKind::DateTime: wire::AppendJSONDouble(sqlite3_value_double(cell), out); return;
    case TFieldKind::AnsiString:
    case TFieldKind::WideString: {
      const unsigned char* text = sqlite3_value_text(cell);
      const size_t size = static_cast<size_t>(sqlite3_value_bytes(cell));
      wire::AppendJSONString(text ? std::string_view(reinterpret_cast<const char*>(text), size) : std::string_view(), out);
      return;
    }
  }
}

int64_t TSqliteStatement::ColumnInt(int index) const { return sqlite3_column_int64(FStmt, index); }

std::string TSqliteStatement::ColumnText(int index) const {
  const unsigned char* text = sqlite3_column_text(FStmt, index);
  if (!text) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<size_t>(sqlite3_column_bytes(FStmt, index)));
}

std::string TSqliteStatement::ColumnBlob(int index) const {
  const void* bytes = sqlite3_column_blob(FStmt, index);
  // SQLite returns a null pointer for a zero-length blob as well as for NULL; ColumnIsNull tells
  // them apart.
  if (!bytes) return {};
  return std::string(static_cast<const char*>(bytes), static_cast<size_t>(sqlite3_column_bytes(FStmt, index)));
}

bool TSqliteStatement::ColumnIsNull(int index) const {
  return sqlite3_column_type(FStmt, index) == SQLITE_NULL;
}

TSqliteConnection::TSqliteConnection(const std::filesystem::path& file, TMode mode) {
  const int access = mode == TMode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  // NOMUTEX leaves out SQLite's own lock on the connection, so its users must not call it from two
  // threads at once.
  int rc = sqlite3_open_v2(file.c_str(), &FDb, access | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = "Cannot open database " + file.string() + ": " +
                          (FDb ? sqlite3_errmsg(FDb) : sqlite3_errstr(rc));
    // A failed open can still leave a handle that has to be closed. The message is copied first,
    // as it belongs to that handle.
    sqlite3_close(FDb);
    FDb = nullptr;
    throw EDatabaseError(message);
  }
  // Makes later calls return detailed codes, which is why the checks for SQLITE_CONSTRAINT look at
  // the low byte only.
  sqlite3_extended_result_codes(FDb, 1);
}

TSqliteConnection::~TSqliteConnection() {
  // Statements go first: sqlite3_close refuses to close a connection that still has some.
  for (auto& [sql, stmt] : FCache) sqlite3_finalize(stmt);
  sqlite3_close(FDb);
}

TSqliteStatement TSqliteConnection::Prepare(const std::string& sql) { return TSqliteStatement(FDb, Statement(sql)); }

// The key is the exact SQL text, and entries stay until the connection closes, so varying values
// belong in parameters, not in the text. A text that fails to prepare is raised before it is
// stored.
sqlite3_stmt* TSqliteConnection::Statement(const std::string& sql) {
  auto found = FCache.find(sql);
  if (found != FCache.end()) return found->second;
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(FDb, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                              &stmt, nullptr);
  if (rc != SQLITE_OK) RaiseSqliteError(FDb, rc, "prepare");
  FCache.emplace(sql, stmt);
  return stmt;
}

// May hold several statements separated by semicolons. It stops at the first failure, and outside
// a transaction the earlier ones stay in effect.
void TSqliteConnection::Exec(const char* sql) {
  char* error = nullptr;
  int rc = sqlite3_exec(FDb, sql, nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    std::string message = error ? error : sqlite3_errstr(rc);
    // The message was allocated by SQLite, so it is copied and then freed before the throw.
    sqlite3_free(error);
    if ((rc & 0xFF) == SQLITE_CONSTRAINT) throw EStoreConstraintError(message);
    throw EDatabaseError(message);
  }
}

void TSqliteConnection::RollbackQuietly() noexcept {
  // SQLite may already have rolled back by itself (a full disk, say).
  if (!sqlite3_get_autocommit(FDb)) sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
}

// The count belongs to the connection, so read it before another INSERT, UPDATE or DELETE runs.
int64_t TSqliteConnection::Changes() const { return sqlite3_changes64(FDb); }

}  // namespace ds::server

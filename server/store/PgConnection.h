#pragma once
// One libpq connection with a cache of prepared statements. Not thread-safe by itself: the
// pool lends it to one caller at a time.
#include <libpq-fe.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/sys/Exceptions.h"
#include "server/store/StoreValue.h"
#include "server/store/TableDef.h"

namespace ds::server {

/// A statement failed on the PostgreSQL store; carries the SQLSTATE code ("" when the
/// connection itself failed).
class EPgError : public EDatabaseError {
 public:
  EPgError(const std::string& message, std::string sqlState, std::string primary = {})
      : EDatabaseError(message), FSqlState(std::move(sqlState)), FPrimary(std::move(primary)) {}
  const char* ClassName() const override { return "EDatabaseError"; }
  /// The five-character SQLSTATE.
  const std::string& SqlState() const { return FSqlState; }
  /// A serialization failure or a deadlock: the transaction may simply run again.
  bool Retryable() const { return FSqlState == "40001" || FSqlState == "40P01"; }
  /// The link to the database broke or leads to a server that cannot take writes (it is shut
  /// down, starting, or a standby since a failover): nothing of an open transaction is kept,
  /// and a new connection may reach the primary.
  bool LinkLost() const {
    return FSqlState.empty() || (FSqlState.rfind("08", 0) == 0 && FSqlState != kCommitUnknown) ||
           FSqlState == "57P01" || FSqlState == "57P02" || FSqlState == "57P03" || FSqlState == "25006";
  }
  /// The link broke while a COMMIT was under way: the transaction may or may not be kept.
  bool CommitUnknown() const { return FSqlState == kCommitUnknown; }
  /// A broken table rule (class 23: unique, foreign key, not null, check) or a value the
  /// column cannot hold (class 22): it refuses one change, not the whole delta.
  bool Refusal() const { return FSqlState.rfind("23", 0) == 0 || FSqlState.rfind("22", 0) == 0; }
  /// The database's own one-line message.
  const std::string& Primary() const { return FPrimary; }

  /// The SQLSTATE of a transaction whose commit was cut off (transaction resolution unknown).
  static constexpr const char* kCommitUnknown = "08007";

 private:
  std::string FSqlState;
  std::string FPrimary;
};

/// Owns a PGresult.
using TPgResult = std::unique_ptr<PGresult, decltype(&PQclear)>;

/// The parameters of one statement, all sent in binary with their types.
class TPgParams {
 public:
  /// A cell as the type of the field kind (a whole number for a Double becomes a double).
  TPgParams& Add(const TStoreValue& value, TFieldKind kind);
  /// A bigint, or NULL when absent.
  TPgParams& AddInt(std::optional<int64_t> value);
  /// Text (UTF-8).
  TPgParams& AddText(std::string_view text);
  /// Raw bytes (bytea).
  TPgParams& AddBytes(std::string_view bytes);

  int Count() const { return static_cast<int>(FTypes.size()); }
  const Oid* Types() const { return FTypes.data(); }
  const char* const* Values() const;
  const int* Lengths() const { return FLengths.data(); }
  const int* Formats() const { return FFormats.data(); }

 private:
  void Push(Oid type, std::string bytes, bool null);
  std::vector<Oid> FTypes;
  std::vector<std::string> FBytes;
  std::vector<bool> FNull;
  std::vector<int> FLengths;
  std::vector<int> FFormats;
  mutable std::vector<const char*> FValues;
};

/// Reads cells of a binary result.
class TPgRow {
 public:
  TPgRow(const PGresult* result, int row) : FResult(result), FRow(row) {}
  bool IsNull(int column) const { return PQgetisnull(FResult, FRow, column) != 0; }
  /// True when the column holds bytes (bytea) rather than text or numbers.
  bool IsBytes(int column) const;
  /// True when the column holds a floating-point number.
  bool IsFloat(int column) const;
  /// True when the column holds text.
  bool IsText(int column) const;
  /// The cell as the store value of the field kind.
  TStoreValue Cell(int column, TFieldKind kind) const;
  /// A whole-number cell (0 for NULL).
  int64_t Int(int column) const;
  /// A floating-point cell.
  double Double(int column) const;
  /// A text or bytea cell as bytes (empty for NULL).
  std::string_view Bytes(int column) const;
  /// Appends the cell as the JSON payload of the kind's wire type.
  void AppendJSON(int column, TFieldKind kind, std::string& out) const;

 private:
  const PGresult* FResult;
  int FRow;
};

/// An open connection to the PostgreSQL store.
class TPgConnection {
 public:
  /// Connects; conninfo is a libpq URI or key=value string. Raises EPgError when the
  /// server cannot be reached or refuses the login; the message never holds a password.
  /// connectSeconds bounds the connect unless the URI sets connect_timeout itself.
  explicit TPgConnection(const std::string& conninfo, const char* connectSeconds = "10");
  TPgConnection(const TPgConnection&) = delete;
  TPgConnection& operator=(const TPgConnection&) = delete;
  ~TPgConnection();

  /// Runs fixed SQL text without parameters (transactions, schema).
  TPgResult Exec(const char* sql);
  /// Runs fixed SQL text without parameters, rows coming back binary (FETCH of a cursor).
  TPgResult ExecBinary(const std::string& sql);
  /// Runs a statement with parameters, prepared once per connection; rows come back binary.
  TPgResult Run(const std::string& sql, const TPgParams& params);
  /// Prepares sql (when not yet) and returns its statement name.
  const std::string& Prepared(const std::string& sql, const TPgParams& params);
  /// Queues a prepared statement in pipeline mode.
  void Send(const std::string& name, const TPgParams& params);
  /// Rolls back the open transaction, if any; never raises.
  void RollbackQuietly() noexcept;
  /// True when the connection is gone or left in an unknown state.
  bool Broken() const;
  /// Marks the connection as not to be used again: its link was lost (or its server can no
  /// longer take writes) even if libpq has not seen it yet.
  void MarkLinkLost() { FLinkLost = true; }
  /// True when its link was lost: the pool's other connections are likely to the same server.
  bool LinkLost() const { return FLinkLost || !FConn || PQstatus(FConn) != CONNECTION_OK; }
  /// Statements run so far on this connection.
  int64_t Statements() const { return FStatements; }
  /// Raises the EPgError of a failed result.
  [[noreturn]] void Raise(const PGresult* result, const std::string& context) const;
  /// The raw handle (pipeline mode, cursors).
  PGconn* Handle() const { return FConn; }

 private:
  TPgResult Check(TPgResult result, const std::string& context);
  PGconn* FConn = nullptr;
  std::unordered_map<std::string, std::string> FPrepared;
  int64_t FStatements = 0;
  bool FLinkLost = false;
};

/// The number of rows a command changed.
int64_t ChangedRows(const PGresult* result);

}  // namespace ds::server

/*
 * Carries statements to PostgreSQL through libpq and decodes what comes back. A caller fills a
 * TPgParams and hands it to Run, which prepares the text on first use and passes the result
 * through Check, where a failure becomes an EPgError. TPgRow then decodes cells by the column type
 * the result reports; it only borrows the result, so the TPgResult must outlive it. For a
 * pipeline, the caller takes a name from Prepared, queues with Send and collects the results
 * through the raw handle.
 */
#include "server/store/PgConnection.h"

#include <bit>
#include <charconv>
#include <cstring>

#include "platform/wire/RowEncoder.h"

namespace ds::server {
namespace {

constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kFloat4 = 700,
              kFloat8 = 701, kBpchar = 1042, kVarchar = 1043;

// Binary parameters travel in network byte order, so the lowest byte is written last: 258 becomes
// six zero bytes, then 01 02.
std::string BigEndian(uint64_t v) {
  std::string bytes(8, '\0');
  for (int i = 7; i >= 0; --i) {
    bytes[static_cast<size_t>(i)] = static_cast<char>(v & 0xFF);
    v >>= 8;
  }
  return bytes;
}

// The cast to unsigned char keeps bytes from 0x80 up from spreading their sign over the higher
// ones. The result is not sign-extended, so callers narrow it to the column's own width first: an
// int2 of FF FE reads as 65534 and becomes -2 through int16_t.
uint64_t ReadBigEndian(const char* p, int size) {
  uint64_t v = 0;
  for (int i = 0; i < size; ++i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// Libpq ends its messages with a newline. Null gives an empty text, which Raise takes as the sign
// to use the connection's message instead.
std::string Trimmed(const char* message) {
  std::string text = message ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

TPgParams& TPgParams::Add(const TStoreValue& value, TFieldKind kind) {
  switch (kind) {
    case TFieldKind::Int32:
    case TFieldKind::Boolean:
      // Booleans go out as bigint too, so the SQL must accept a bigint in that place. A double is
      // refused here, not rounded.
      if (IsNull(value)) Push(kInt8, {}, true);
      else if (const auto* i = std::get_if<int64_t>(&value)) Push(kInt8, BigEndian(static_cast<uint64_t>(*i)), false);
      else throw EDatabaseError("A whole number was expected, not " + StoreValueToText(value));
      return *this;
    case TFieldKind::Double:
    case TFieldKind::DateTime: {
      if (IsNull(value)) {
        Push(kFloat8, {}, true);
        return *this;
      }
      double d = 0;
      if (const auto* i = std::get_if<int64_t>(&value)) d = static_cast<double>(*i);
      else if (const auto* f = std::get_if<double>(&value)) d = *f;
      else throw EDatabaseError("A number was expected, not " + StoreValueToText(value));
      Push(kFloat8, BigEndian(std::bit_cast<uint64_t>(d)), false);
      return *this;
    }
    case TFieldKind::AnsiString:
    case TFieldKind::WideString:
      if (IsNull(value)) Push(kText, {}, true);
      else if (const auto* s = std::get_if<std::string>(&value)) Push(kText, *s, false);
      else Push(kText, StoreValueToText(value), false);
      return *this;
  }
  return *this;
}

TPgParams& TPgParams::AddInt(std::optional<int64_t> value) {
  Push(kInt8, value ? BigEndian(static_cast<uint64_t>(*value)) : std::string(), !value);
  return *this;
}

TPgParams& TPgParams::AddText(std::string_view text) {
  Push(kText, std::string(text), false);
  return *this;
}

TPgParams& TPgParams::AddBytes(std::string_view bytes) {
  Push(kBytea, std::string(bytes), false);
  return *this;
}

// The five vectors grow in step: index i describes parameter i + 1 of the statement. The length is
// taken before the bytes are moved away, and format 1 means binary.
void TPgParams::Push(Oid type, std::string bytes, bool null) {
  FTypes.push_back(type);
  FLengths.push_back(static_cast<int>(bytes.size()));
  FBytes.push_back(std::move(bytes));
  FNull.push_back(null);
  FFormats.push_back(1);
}

const char* const* TPgParams::Values() const {
  // Built last: the byte strings may have moved while parameters were added.
  FValues.clear();
  // A null pointer is how libpq recognises NULL; an empty string still yields a non-null pointer
  // and so stays an empty value. The pointers hold only until another parameter is added or this
  // object goes away.
  for (size_t i = 0; i < FBytes.size(); ++i) FValues.push_back(FNull[i] ? nullptr : FBytes[i].data());
  return FValues.data();
}

bool TPgRow::IsBytes(int column) const { return PQftype(FResult, column) == kBytea; }
bool TPgRow::IsFloat(int column) const {
  const Oid type = PQftype(FResult, column);
  return type == kFloat4 || type == kFloat8;
}
bool TPgRow::IsText(int column) const {
  const Oid type = PQftype(FResult, column);
  return type == kText || type == kVarchar || type == kBpchar;
}

int64_t TPgRow::Int(int column) const {
  if (IsNull(column)) return 0;
  const char* p = PQgetvalue(FResult, FRow, column);
  switch (PQftype(FResult, column)) {
    case kBool: return p[0] != 0;
    case kInt2: return static_cast<int16_t>(ReadBigEndian(p, 2));
    case kInt4: return static_cast<int32_t>(ReadBigEndian(p, 4));
    case kInt8: return static_cast<int64_t>(ReadBigEndian(p, 8));
    case kFloat4:
    // The fraction is cut off toward zero: 2.9 gives 2 and -2.9 gives -2.
    case kFloat8: return static_cast<int64_t>(Double(column));
  }
  // Types outside the list raise, numeric among them. PostgreSQL's sum over a bigint column is
  // numeric, for example, so such a query needs a cast.
  throw EDatabaseError("The store returned a column that is not a number");
}

double TPgRow::Double(int column) const {
  if (IsNull(column)) return 0;
  const char* p = PQgetvalue(FResult, FRow, column);
  switch (PQftype(FResult, column)) {
    case kFloat8: return std::bit_cast<double>(ReadBigEndian(p, 8));
    case kFloat4: return std::bit_cast<float>(static_cast<uint32_t>(ReadBigEndian(p, 4)));
    case kBool:
    case kInt2:
    case kInt4:
    // Int and Double call each other, but for separate sets of types, so the calls cannot go round
    // in a circle.
    case kInt8: return static_cast<double>(Int(column));
  }
  throw EDatabaseError("The store returned a column that is not a number");
}

std::string_view TPgRow::Bytes(int column) const {
  if (IsNull(column)) return {};
  // The view points into the PGresult and dies with it; Cell copies the bytes for callers that
  // keep them longer.
  return {PQgetvalue(FResult, FRow, column), static_cast<size_t>(PQgetlength(FResult, FRow, column))};
}

TStoreValue TPgRow::Cell(int column, TFieldKind kind) const {
  if (IsNull(column)) return {};
  switch (kind) {
    case TFieldKind::Int32:
    case TFieldKind::Boolean: return Int(column);
    case TFieldKind::Double:
    case TFieldKind::DateTime: return Double(column);
    case TFieldKind::AnsiString:
    case TFieldKind::WideString: return std::string(Bytes(column));
  }
  return {};
}

void TPgRow::AppendJSON(int column, TFieldKind kind, std::string& out) const {
  if (IsNull(column)) {
    out.append("null", 4);
    return;
  }
  switch (kind) {
    case TFieldKind::Int32: {
      char text[24];
      // The longest value, -2147483648, takes 11 characters. No terminator is written, so the
      // length comes from the end pointer.
      const auto end = std::to_chars(text, text + sizeof text, static_cast<int32_t>(Int(column))).ptr;
      out.append(text, static_cast<size_t>(end - text));
      return;
    }
    case TFieldKind::Boolean:
      if (Int(column) != 0) out.append("true", 4);
      else out.append("false", 5);
      return;
    case TFieldKind::Double:
    case TFieldKind::DateTime: wire::AppendJSONDouble(Double(column), out); return;
    case TFieldKind::AnsiString:
    case TFieldKind::WideString: wire::AppendJSONString(Bytes(column), out); return;
  }
}

TPgConnection::TPgConnection(const std::string& conninfo, const char* connectSeconds) {
  // Defaults first, so that the URI's own settings override them.
  const char* keywords[] = {"connect_timeout", "application_name", "dbname", nullptr};
  const char* values[] = {connectSeconds, "dsserver", conninfo.c_str(), nullptr};
  // The last argument lets dbname hold a whole URI or key=value string instead of a plain database
  // name.
  FConn = PQconnectdbParams(keywords, values, 1);
  if (!FConn) throw EPgError("Cannot connect to the PostgreSQL store: out of memory", "");
  if (PQstatus(FConn) != CONNECTION_OK) {
    // The message is copied before PQfinish frees the memory it lives in. The handle is closed
    // here because a constructor that throws runs no destructor.
    std::string message = "Cannot connect to the PostgreSQL store: " + Trimmed(PQerrorMessage(FConn));
    PQfinish(FConn);
    FConn = nullptr;
    throw EPgError(message, "");
  }
  Check(TPgResult(PQexec(FConn, "SET client_encoding = 'UTF8'"), PQclear), "Cannot set up the connection");
}

TPgConnection::~TPgConnection() {
  if (FConn) PQfinish(FConn);
}

// The state of the link decides before the SQLSTATE does: on a dead connection the code is
// replaced by "", so LinkLost holds whatever the server last sent.
void TPgConnection::Raise(const PGresult* result, const std::string& context) const {
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  std::string message = Trimmed(result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr);
  if (message.empty()) message = Trimmed(PQerrorMessage(FConn));
  if (PQstatus(FConn) != CONNECTION_OK)
    throw EPgError("The PostgreSQL store is not reachable: " + message, "");
  throw EPgError(context + ": " + message, state ? state : "", message);
}

// Counts before judging, so failed statements and prepares count as well. A null result, which
// libpq returns when it cannot build one, is treated as a fatal error.
TPgResult TPgConnection::Check(TPgResult result, const std::string& context) {
  ++FStatements;
  const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Raise(result.get(), context);
  return result;
}

// Rows come back as text here, so TPgRow's number readers do not fit them.
TPgResult TPgConnection::Exec(const char* sql) { return Check(TPgResult(PQexec(FConn, sql), PQclear), "SQL"); }

TPgResult TPgConnection::ExecBinary(const std::string& sql) {
  return Check(TPgResult(PQexecParams(FConn, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1), PQclear), "SQL");
}

// The cache key is the SQL text alone and the types are fixed by the first call, so one text must
// always come with the same parameter types. The name is stored only once the prepare succeeded.
// PQprepare waits for its answer and is not allowed in pipeline mode, so prepare before entering
// it.
const std::string& TPgConnection::Prepared(const std::string& sql, const TPgParams& params) {
  auto found = FPrepared.find(sql);
  if (found != FPrepared.end()) return found->second;
  std::string name = "ds" + std::to_string(FPrepared.size() + 1);
  Check(TPgResult(PQprepare(FConn, name.c_str(), sql.c_str(), params.Count(), params.Types()), PQclear), "prepare");
  return FPrepared.emplace(sql, std::move(name)).first->second;
}

TPgResult TPgConnection::Run(const std::string& sql, const TPgParams& params) {
  const std::string& name = Prepared(sql, params);
  return Check(TPgResult(PQexecPrepared(FConn, name.c_str(), params.Count(), params.Values(), params.Lengths(),
                                        params.Formats(), 1),
                         PQclear),
               "SQL");
}

// Success means only that the statement was queued; its own errors show up when the caller reads
// the results.
void TPgConnection::Send(const std::string& name, const TPgParams& params) {
  ++FStatements;
  if (!PQsendQueryPrepared(FConn, name.c_str(), params.Count(), params.Values(), params.Lengths(), params.Formats(), 1))
    Raise(nullptr, "SQL");
}

void TPgConnection::RollbackQuietly() noexcept {
  if (FLinkLost || !FConn || PQstatus(FConn) != CONNECTION_OK) return;
  // Saves a round trip when nothing is open. The outcome of the ROLLBACK is dropped, as a failed
  // one leaves a state that Broken reports.
  if (PQtransactionStatus(FConn) == PQTRANS_IDLE) return;
  PQclear(PQexec(FConn, "ROLLBACK"));
}

// An open transaction counts as broken, so the pool calls RollbackQuietly first.
bool TPgConnection::Broken() const {
  return FLinkLost || !FConn || PQstatus(FConn) != CONNECTION_OK || PQtransactionStatus(FConn) != PQTRANS_IDLE ||
         PQpipelineStatus(FConn) != PQ_PIPELINE_OFF;
}

// PQcmdTuples gives digits as text, or an empty text for commands without a count, which leaves n
// at 0.
int64_t ChangedRows(const PGresult* result) {
  const char* text = PQcmdTuples(const_cast<PGresult*>(result));
  int64_t n = 0;
  if (text) std::from_chars(text, text + std::strlen(text), n);
  return n;
}

}  // namespace ds::server

#pragma once
// Plain records that the store hands to the server classes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/core/AuditEntry.h"
#include "server/core/UserRole.h"
#include "server/store/StoreValue.h"

namespace ds::server {

/// One row of a table, cells in the table's field order.
using TStoreRow = std::vector<TStoreValue>;

/// One equality condition of a read: the field (by catalogue index) must equal the value.
struct TFieldMatch {
  int FieldIndex;      ///< index into the table's fields
  TStoreValue Value;   ///< compared NULL-safely
};

/// What a read of a catalogue table asks for.
struct TRowQuery {
  std::vector<TFieldMatch> Filter;  ///< all must hold
  int64_t Skip = 0;                 ///< rows to leave out at the start
  int64_t MaxRows = -1;             ///< -1: all
  /// Continue after this key (the table's single key field), for reading in batches.
  std::optional<TStoreValue> AfterKey;
};

/// A stored job.
struct TJobRecord {
  int32_t JobId = 0;               ///< key
  std::string JobName;             ///< name
  std::string Description;         ///< description
  std::optional<std::string> Cmd;  ///< the built-in command it runs, if any
};

/// One run of a job, as logged by the store.
struct TJobRunRecord {
  int32_t JobId = 0;   ///< the job that ran
  std::string Cmd;     ///< the command it ran
  std::string Result;  ///< what the command reported
};

/// A stored customer.
struct TCustomerRecord {
  int32_t Id = 0;             ///< key
  std::string Name;           ///< name
  int32_t Age = 0;            ///< age in years
  int32_t MaritalStatus = 0;  ///< 0 married, 1 engaged, 2 eligible
};

/// The values of a new department; DEPT_NO is chosen by the store.
struct TDepartmentValues {
  std::string Department;                ///< name, not empty
  std::optional<std::string> HeadDept;   ///< DEPT_NO of the head department
  std::optional<int64_t> MngrNo;         ///< EMP_NO of the manager
  std::optional<double> Budget;          ///< not negative
  std::optional<std::string> Location;   ///< place
  std::optional<std::string> PhoneNo;    ///< phone number
};

/// The orderings of the department list.
enum class TDepartmentOrder { Default, ById, ByName };
/// The ordering as it is kept in the store ("default", "id", "name").
const char* DepartmentOrderName(TDepartmentOrder order);
/// The ordering a stored name stands for; Default for anything unknown.
TDepartmentOrder DepartmentOrderFromName(const std::string& name);

/// The salted SCRAM verifiers of one user; the password itself is never stored.
struct TUserVerifier {
  std::string UserName;   ///< login name
  std::string Salt;       ///< raw salt bytes
  int32_t Iterations = 0; ///< PBKDF2 iteration count
  std::string StoredKey;  ///< raw StoredKey bytes
  std::string ServerKey;  ///< raw ServerKey bytes
};

/// What the user list shows of one user (never a verifier).
struct TUserInfo {
  std::string UserName;
  TUserRole Role = TUserRole::Reader;
  bool Locked = false;
  std::optional<int64_t> LastLoginMs;  ///< the last good login (ms since 1970), if any
  int64_t FailedLogins = 0;            ///< failed logins since the last good one
};

/// Which audit entries to read.
struct TAuditQuery {
  int64_t SinceMs = 0;  ///< entries at or after this time (ms since 1970)
  std::string User;     ///< empty: everyone's
};

}  // namespace ds::server

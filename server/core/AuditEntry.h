#pragma once
// One line of the audit trail: who did what, from where, on which server, and how it ended.
#include <chrono>
#include <cstdint>
#include <string>

namespace ds::server {

/// A recorded action. Never holds a password, a verifier or row content beyond keys.
struct TAuditEntry {
  int64_t TimeMs = 0;    ///< milliseconds since 1970 (UTC)
  std::string User;      ///< who acted (for a login: the name given)
  std::string Address;   ///< the client's address, or "local" for the command line
  std::string Instance;  ///< the server that served it ("host:port"), or the command's host
  std::string Action;    ///< login, apply, insert, job, backup, order, useradd, usermod, userdel, passwd
  std::string Outcome;   ///< ok, refused, failed, throttled, locked, rolled-back, ...
  std::string Detail;    ///< what it touched (provider, keys, counts, file, role ...)
  std::string ApplyId;   ///< the apply's id, when the client gave one
};

/// The current time as an audit entry keeps it.
inline int64_t AuditNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

/// Who is calling: what an audit entry of a call needs beyond the user name.
struct TCallerInfo {
  std::string Address;   ///< the client's address
  std::string Instance;  ///< this server ("host:port")
  /// When the session's login succeeded (steady clock).
  std::chrono::steady_clock::time_point LoggedInAt{};
};

}  // namespace ds::server

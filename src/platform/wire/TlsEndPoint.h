#pragma once
#include <string>

typedef struct x509_st X509;

namespace ds::wire {

/// The tls-server-end-point channel binding of a certificate (RFC 5929): its DER bytes
/// hashed with the hash of its signature algorithm, SHA-256 for MD5, SHA-1 or none.
std::string TlsServerEndPoint(X509* certificate);

/// The name of the channel binding type this system uses.
inline constexpr const char* kChannelBindingType = "tls-server-end-point";

/// Empties this thread's OpenSSL error queue before a TLS call, so that the call's outcome
/// is read from its own errors only. Looks first: clearing an empty queue costs more than
/// the cipher work of a small record.
void ClearOpenSslErrors();

/// The last OpenSSL error of this thread as text (and the queue cleared); fallback when none.
std::string TakeOpenSslError(const std::string& fallback);

}  // namespace ds::wire

/*
 * Hashes a server certificate for channel binding and turns OpenSSL's per-thread error queue into
 * exception text. Both error helpers leave that queue empty, so an old error is not blamed on a
 * later call.
 */
#include "platform/wire/TlsEndPoint.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include "platform/sys/Exceptions.h"

namespace ds::wire {

std::string TlsServerEndPoint(X509* certificate) {
  if (!certificate) throw Exception("No certificate to bind the login to");
  // The hash of the signature algorithm (RFC 5929, 4.1); for RSA-PSS the one its
  // parameters name, which the algorithm's identifier alone does not tell.
  int digestNid = NID_undef, keyNid = NID_undef, bits = 0;
  uint32_t flags = 0;
  if (!X509_get_signature_info(certificate, &digestNid, &keyNid, &bits, &flags)) digestNid = NID_undef;
  const EVP_MD* digest = nullptr;
  if (digestNid != NID_undef && digestNid != NID_md5 && digestNid != NID_sha1) digest = EVP_get_digestbynid(digestNid);
  // Also reached when the signature has no separate digest, as with Ed25519, or when OpenSSL does
  // not know the digest.
  if (!digest) digest = EVP_sha256();
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (X509_digest(certificate, digest, out, &n) != 1) throw Exception(TakeOpenSslError("Cannot hash the certificate"));
  return std::string(reinterpret_cast<char*>(out), n);
}

void ClearOpenSslErrors() {
  if (ERR_peek_error() != 0) ERR_clear_error();
}

std::string TakeOpenSslError(const std::string& fallback) {
  // Takes the oldest queued error and drops the others; the text without a reason string is
  // OpenSSL's numeric form.
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return fallback;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  const char* reason = ERR_reason_error_string(code);
  return reason ? std::string(reason) : std::string(text);
}

}  // namespace ds::wire

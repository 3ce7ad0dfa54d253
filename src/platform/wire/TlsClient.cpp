#include "platform/wire/TlsClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>

#include "platform/wire/SocketBio.h"
#include "platform/wire/TlsEndPoint.h"
#include "platform/wire/WireErrors.h"

namespace ds::wire {
namespace {

// Forward-secret AEAD suites only for TLS 1.2; TLS 1.3 has nothing weaker.
constexpr const char* kCiphers = "ECDHE+AESGCM:ECDHE+CHACHA20:!aNULL:!eNULL";

bool IsAddress(const std::string& name) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, name.c_str(), buffer) == 1 || inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

// A deadline that has passed gives 0, not a negative number, which poll would take as waiting for
// ever.
int Remaining(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// A handshake that failed for a reason other than waiting: the certificate, the name on it,
// a server that closed, or one that speaks no TLS.
[[noreturn]] void RaiseHandshakeError(SSL* ssl, int error, const std::string& peer, const std::string& name) {
  const long verify = SSL_get_verify_result(ssl);
  if (verify == X509_V_ERR_HOSTNAME_MISMATCH || verify == X509_V_ERR_IP_ADDRESS_MISMATCH)
    throw EDSTlsError("The certificate of the server " + peer + " is not made out to '" + name + "'");
  if (verify != X509_V_OK)
    throw EDSTlsError("The certificate of the server " + peer + " is not trusted: " +
                            X509_verify_cert_error_string(verify));
  const unsigned long code = ERR_peek_error();
  const bool closed = (error == SSL_ERROR_SYSCALL && code == 0) ||
                      (error == SSL_ERROR_SSL && ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING);
  const std::string why = closed ? (ERR_clear_error(), std::string("the server closed the connection during the TLS handshake"))
                                 : TakeOpenSslError("protocol error");
  throw EDSTlsError("TLS handshake with " + peer + " failed (" + why + "); is the server started with TLS?");
}

}  // namespace

TTlsClient::TTlsClient(int socket, const TTlsClientOptions& options, const std::string& host, const std::string& peer,
                       std::chrono::steady_clock::time_point deadline)
    : FSocket(socket), FPeer(peer) {
  ERR_clear_error();
  FContextOwner.reset(SSL_CTX_new(TLS_client_method()));
  FContext = FContextOwner.get();
  if (!FContext) throw EDSTlsError(TakeOpenSslError("Cannot set up TLS"));
  SSL_CTX_set_min_proto_version(FContext, TLS1_2_VERSION);
  SSL_CTX_set_cipher_list(FContext, kCiphers);
  SSL_CTX_set_verify(FContext, SSL_VERIFY_PEER, nullptr);
  // Whole records in one receive instead of a header read and a body read.
  SSL_CTX_set_read_ahead(FContext, 1);
  const bool loaded = options.CAFile.empty()
                          ? SSL_CTX_set_default_verify_paths(FContext) == 1
                          : SSL_CTX_load_verify_locations(FContext, options.CAFile.c_str(), nullptr) == 1;
  if (!loaded) {
    const std::string what = options.CAFile.empty() ? "the system's trusted certificates"
                                                    : "the trusted certificates file " + options.CAFile;
    throw EDSTlsError("Cannot read " + what + ": " + TakeOpenSslError("unknown error"));
  }
  FSslOwner.reset(SSL_new(FContext));
  FSsl = FSslOwner.get();
  if (!FSsl) throw EDSTlsError(TakeOpenSslError("Cannot set up TLS"));
  SSL_set_mode(FSsl, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  const std::string name = options.ServerName.empty() ? host : options.ServerName;
  if (IsAddress(name)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(FSsl), name.c_str());
  } else {
    SSL_set1_host(FSsl, name.c_str());
    SSL_set_tlsext_host_name(FSsl, name.c_str());
  }
  ::fcntl(FSocket, F_SETFL, ::fcntl(FSocket, F_GETFL, 0) | O_NONBLOCK);
  // A server that closes during the handshake (one refusing at a limit, say) makes a write
  // fail, never raises SIGPIPE.
  BIO* bio = NewSocketBio(FSocket);
  SSL_set_bio(FSsl, bio, bio);
  for (;;) {
    const int rc = SSL_connect(FSsl);
    if (rc == 1) break;
    const int error = SSL_get_error(FSsl, rc);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
      if (!Wait(error, Remaining(deadline))) throw EDSTransportError("TLS handshake with " + FPeer + " timed out");
      continue;
    }
    RaiseHandshakeError(FSsl, error, FPeer, name);
  }
  std::unique_ptr<X509, void (*)(X509*)> certificate(SSL_get1_peer_certificate(FSsl), X509_free);
  FChannelBinding = TlsServerEndPoint(certificate.get());
  // From here on the socket blocks, each read bounded by the socket itself: one system call
  // per record read instead of a poll and a read.
  ::fcntl(FSocket, F_SETFL, ::fcntl(FSocket, F_GETFL, 0) & ~O_NONBLOCK);
}

TTlsClient::~TTlsClient() = default;

void TTlsClient::TFreeContext::operator()(SSL_CTX* p) const { SSL_CTX_free(p); }
void TTlsClient::TFreeSsl::operator()(SSL* p) const { SSL_free(p); }

void TTlsClient::Fail(const std::string& what) { throw EDSTransportError(what + ": " + TakeOpenSslError("unknown error")); }

bool TTlsClient::Wait(int error, int timeoutMs) {
  // OpenSSL decides the direction: a read can need the socket writable and a write can need it
  // readable.
  pollfd p{FSocket, static_cast<short>(error == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
  int rc;
  do rc = ::poll(&p, 1, timeoutMs);
  while (rc < 0 && errno == EINTR);
  return rc != 0;
}

// Remembers the bound last set, so that reads with the same time-out cost no extra system call.
// This holds only while nothing else changes SO_RCVTIMEO on the socket. 2500 ms becomes 2 s and
// 500000 µs.
void TTlsClient::SetReadBound(int timeoutMs) {
  if (timeoutMs == FReadBound) return;
  timeval tv{};
  if (timeoutMs > 0) {
    tv.tv_sec = timeoutMs / 1000;
    tv.tv_usec = timeoutMs % 1000 * 1000;
  }
  if (::setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
    throw EDSTransportError("Cannot set the reply time-out for " + FPeer);
  // Stored only after success, so a bound that could not be set is tried again next time.
  FReadBound = timeoutMs;
}

long TTlsClient::ReadSome(char* buffer, size_t size, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // To the socket a bound of 0 means none, so "for ever" maps to 0 and a time-out of 0 ms is
  // raised to 1.
  SetReadBound(timeoutMs < 0 ? 0 : std::max(timeoutMs, 1));
  for (;;) {
    ClearOpenSslErrors();
    const int n = SSL_read(FSsl, buffer, static_cast<int>(size));
    if (n > 0) return n;
    const int error = SSL_get_error(FSsl, n);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
      // The bound ran out, or a signal cut the wait short: then wait for what is left.
      const int left = timeoutMs < 0 ? -1 : Remaining(deadline);
      if (left == 0 || !Wait(error, left)) return -1;
      continue;
    }
    // A close without the closing alert ends the session the same way: frames are
    // self-delimiting, so nothing cut short is ever taken for whole.
    if (error == SSL_ERROR_ZERO_RETURN || error == SSL_ERROR_SYSCALL) return 0;
    // OpenSSL can also report a close without the alert as a protocol error. Peeking leaves the
    // error queued, so that Fail can still take its text when it is another one.
    if (error == SSL_ERROR_SSL && ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) return 0;
    Fail("Cannot receive from " + FPeer);
  }
}

void TTlsClient::Write(std::string_view bytes) {
  // Empty input never reaches SSL_write, whose behaviour for zero bytes is undefined.
  while (!bytes.empty()) {
    ClearOpenSslErrors();
    const int n = SSL_write(FSsl, bytes.data(), static_cast<int>(bytes.size()));
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    const int error = SSL_get_error(FSsl, n);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
      // A write has no time limit here. The view is unchanged, so the next round repeats the same
      // bytes, as OpenSSL requires after such a result.
      Wait(error, -1);
      continue;
    }
    Fail("Cannot send to " + FPeer);
  }
}

void TTlsClient::Shutdown() {
  // The closing alert goes if it fits; a peer that does not read is not waited for.
  ::fcntl(FSocket, F_SETFL, ::fcntl(FSocket, F_GETFL, 0) | O_NONBLOCK);
  ERR_clear_error();
  SSL_shutdown(FSsl);
  // The outcome is ignored, so its errors are dropped lest a later call on this thread take them
  // for its own.
  ERR_clear_error();
}

}  // namespace ds::wire

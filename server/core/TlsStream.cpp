#include "server/core/TlsStream.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <asio/ssl/error.hpp>
#include <cerrno>
#include <climits>
#include <cstdint>

#include "platform/sys/Exceptions.h"
#include "platform/wire/SocketBio.h"
#include "platform/wire/TlsEndPoint.h"

namespace ds::server {
namespace {

int Chunk(size_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }

}  // namespace

TTlsStream::TTlsStream(asio::ip::tcp::socket& socket, asio::ssl::context& context) : FSocket(socket) {
  FSsl = SSL_new(context.native_handle());
  if (!FSsl) throw Exception("Cannot set up TLS for a connection");
  BIO* bio = nullptr;
  try {
    // Writes never raise SIGPIPE: a client that has gone resets the link, it does not stop
    // the server.
    bio = wire::NewSocketBio(FSocket.native_handle());
  } catch (...) {
    SSL_free(FSsl);
    throw;
  }
  SSL_set_bio(FSsl, bio, bio);
  SSL_set_accept_state(FSsl);
  // Whole records, and what follows them, in one receive instead of a header read and a
  // body read; the record buffers are kept for the connection's life, not made per record.
  SSL_set_read_ahead(FSsl, 1);
  SSL_clear_mode(FSsl, SSL_MODE_RELEASE_BUFFERS);
}

// The BIO is freed with the SSL but has no destroy callback, so the descriptor stays open for the
// socket's owner.
TTlsStream::~TTlsStream() { SSL_free(FSsl); }

TTlsStep TTlsStream::Handshake() {
  // SSL_get_error consults the thread's error queue, so a leftover entry would be blamed on this
  // call. A zeroed errno lets Finish tell a failed system call from a bare end of stream.
  wire::ClearOpenSslErrors();
  errno = 0;
  return Finish(SSL_do_handshake(FSsl), 0);
}

TTlsStep TTlsStream::Read(asio::mutable_buffer into) {
  wire::ClearOpenSslErrors();
  errno = 0;
  const int n = SSL_read(FSsl, into.data(), Chunk(into.size()));
  return Finish(n, n > 0 ? static_cast<size_t>(n) : 0);
}

TTlsStep TTlsStream::Write(asio::const_buffer bytes) {
  wire::ClearOpenSslErrors();
  errno = 0;
  // Without partial writes: all of it or a wait, so a wait always resumes the same bytes.
  const int n = SSL_write(FSsl, bytes.data(), Chunk(bytes.size()));
  return Finish(n, n > 0 ? static_cast<size_t>(n) : 0);
}

TTlsStep TTlsStream::Finish(int rc, size_t bytes) {
  if (rc > 0) return {TTlsStep::Done, {}, bytes};
  const int error = SSL_get_error(FSsl, rc);
  switch (error) {
    case SSL_ERROR_WANT_READ: return {TTlsStep::WantRead, {}, 0};
    case SSL_ERROR_WANT_WRITE: return {TTlsStep::WantWrite, {}, 0};
    case SSL_ERROR_ZERO_RETURN: return {TTlsStep::Done, asio::error::eof, 0};
    case SSL_ERROR_SYSCALL: {
      // Saved before another call can change it. A reset link gives ECONNRESET, while recv
      // returning 0 leaves errno at 0 and becomes stream_truncated, unlike the eof that follows a
      // close_notify.
      const int code = errno;
      if (ERR_peek_error() == 0)
        return {TTlsStep::Done, code != 0 ? asio::error_code(code, asio::system_category())
                                          : asio::error_code(asio::ssl::error::stream_truncated), 0};
      break;
    }
    default: break;
  }
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  // An end of stream without close_notify can also arrive as this reason, so both routes give the
  // same error.
  if (code != 0 && ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING)
    return {TTlsStep::Done, asio::ssl::error::stream_truncated, 0};
  return {TTlsStep::Done, asio::error_code(static_cast<int>(code), asio::error::get_ssl_category()), 0};
}

}  // namespace ds::server

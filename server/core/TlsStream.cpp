/*
 * Runs the server side of TLS on a socket through a custom BIO, which lets OpenSSL call send and
 * recv on the descriptor itself. Handshake, Read and Write each make one attempt and pass the
 * result to Finish, which sorts it into done, an error or a wait. After a wait the caller repeats
 * the same operation.
 */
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
#include "platform/wire/TlsEndPoint.h"

namespace ds::server {
namespace {

int SocketOf(BIO* bio) { return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio))); }

bool IsRetry(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

// Writes with MSG_NOSIGNAL: a client that has gone resets the link, it does not stop the
// server with SIGPIPE (a plain socket channel would write()).
int SocketWrite(BIO* bio, const char* data, int size) {
  // Flags left from an earlier call would make a real failure look like a wait. With the retry
  // flag set, SSL_get_error reports WANT_WRITE for EAGAIN rather than a syscall error.
  BIO_clear_retry_flags(bio);
  const ssize_t n = ::send(SocketOf(bio), data, static_cast<size_t>(size), MSG_NOSIGNAL);
  if (n < 0 && IsRetry(errno)) BIO_set_retry_write(bio);
  return static_cast<int>(n);
}

int SocketRead(BIO* bio, char* data, int size) {
  BIO_clear_retry_flags(bio);
  const ssize_t n = ::recv(SocketOf(bio), data, static_cast<size_t>(size), 0);
  if (n < 0 && IsRetry(errno)) BIO_set_retry_read(bio);
  return static_cast<int>(n);
}

// OpenSSL flushes the BIO and takes a result of 0 or less as failure; nothing is buffered here, so
// a flush has nothing left to do.
long SocketControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

int SocketCreate(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

const BIO_METHOD* SocketMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "ds socket");
    if (!m || BIO_meth_set_write(m, SocketWrite) != 1 || BIO_meth_set_read(m, SocketRead) != 1 ||
        BIO_meth_set_ctrl(m, SocketControl) != 1 || BIO_meth_set_create(m, SocketCreate) != 1)
      throw Exception("Cannot set up the TLS socket channel");
    return m;
  }();
  return method;
}

int Chunk(size_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }

}  // namespace

TTlsStream::TTlsStream(asio::ip::tcp::socket& socket, asio::ssl::context& context) : FSocket(socket) {
  FSsl = SSL_new(context.native_handle());
  BIO* bio = FSsl ? BIO_new(SocketMethod()) : nullptr;
  if (!bio) {
    SSL_free(FSsl);
    throw Exception("Cannot set up TLS for a connection");
  }
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(FSocket.native_handle())));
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

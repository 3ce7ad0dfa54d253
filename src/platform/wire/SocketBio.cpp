/*
 * Gives OpenSSL a channel whose reads and writes are plain recv and send calls on a descriptor
 * kept in the channel's data pointer. NewSocketBio makes each channel from one shared method table
 * and then stores the socket in it. A call that would block or was interrupted sets a retry flag,
 * from which OpenSSL tells waiting from failure.
 */
#include "platform/wire/SocketBio.h"

#include <openssl/bio.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

#include "platform/sys/Exceptions.h"

namespace ds::wire {
namespace {

int SocketOf(BIO* bio) { return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio))); }

bool IsRetry(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

int SocketWrite(BIO* bio, const char* data, int size) {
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

// Nothing is buffered here, so a flush has no work, yet it must answer 1: OpenSSL flushes during
// the handshake and takes 0 as a failure.
long SocketControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

int SocketCreate(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

const BIO_METHOD* SocketMethod() {
  // Built once, on first use, even with several threads; if the set-up throws, the next call tries
  // again.
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "ds socket");
    if (!m || BIO_meth_set_write(m, SocketWrite) != 1 || BIO_meth_set_read(m, SocketRead) != 1 ||
        BIO_meth_set_ctrl(m, SocketControl) != 1 || BIO_meth_set_create(m, SocketCreate) != 1)
      throw Exception("Cannot set up the TLS socket channel");
    return m;
  }();
  return method;
}

}  // namespace

BIO* NewSocketBio(int socket) {
  BIO* bio = BIO_new(SocketMethod());
  if (!bio) throw Exception("Cannot set up the TLS socket channel");
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(socket)));
  return bio;
}

}  // namespace ds::wire

#include "TlsRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace ds::test {
namespace {

int ConnectLoopback(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Moves what one side has to the other; false when either side is done. The sockets do not
// block: a readable socket may hold only records that carry no data (the session tickets a
// server sends after the handshake), and a blocking read there would wait for the peer
// while the other direction starves.
bool Move(SSL* from, SSL* to, int toFd, std::atomic<int64_t>* count) {
  char buffer[16 * 1024];
  const int n = SSL_read(from, buffer, sizeof buffer);
  if (n <= 0) return SSL_get_error(from, n) == SSL_ERROR_WANT_READ;
  if (count) *count += n;
  for (;;) {
    const int written = SSL_write(to, buffer, n);
    if (written == n) return true;
    if (SSL_get_error(to, written) != SSL_ERROR_WANT_WRITE) return false;
    pollfd p{toFd, POLLOUT, 0};
    ::poll(&p, 1, 1000);
  }
}

void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

TTlsTerminatingRelay::TTlsTerminatingRelay(uint16_t targetPort, const std::string& certFile,
                                           const std::string& keyFile)
    : FTarget(targetPort), FCert(certFile), FKey(keyFile) {
  FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(FListen, 8) != 0 ||
      ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("relay cannot listen");
  FPort = ntohs(a.sin_port);
  FAcceptThread.emplace([this] { AcceptLoop(); });
}

TTlsTerminatingRelay::~TTlsTerminatingRelay() {
  FStopping = true;
  FAcceptThread.reset();  // joined; a failure in it or in a relay fails the test
  FThreads.clear();
  ::close(FListen);
}

void TTlsTerminatingRelay::AcceptLoop() {
  while (!FStopping) {
    pollfd p{FListen, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    const int client = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) FThreads.emplace_back([this, client] { Serve(client); });
  }
}

void TTlsTerminatingRelay::Serve(int client) {
  SSL_CTX* serverSide = SSL_CTX_new(TLS_server_method());
  SSL_CTX* clientSide = SSL_CTX_new(TLS_client_method());  // trusts anything: it only relays
  SSL_CTX_use_certificate_chain_file(serverSide, FCert.c_str());
  SSL_CTX_use_PrivateKey_file(serverSide, FKey.c_str(), SSL_FILETYPE_PEM);
  SSL* front = SSL_new(serverSide);
  SSL* back = SSL_new(clientSide);
  const int server = ConnectLoopback(FTarget);
  SSL_set_fd(front, client);
  SSL_set_fd(back, server);
  if (server >= 0 && SSL_accept(front) == 1 && SSL_connect(back) == 1) {
    SetNonBlocking(client);
    SetNonBlocking(server);
    bool open = true;
    while (open && !FStopping) {
      pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      // Records already taken off the socket (with the handshake's last one, say) are not
      // seen by poll.
      const bool frontReady = SSL_has_pending(front) == 1, backReady = SSL_has_pending(back) == 1;
      if (!frontReady && !backReady && ::poll(p, 2, 20) <= 0) continue;
      if (frontReady || p[0].revents) open = Move(front, back, server, &FForwarded);
      if (open && (backReady || p[1].revents)) open = Move(back, front, client, nullptr);
    }
  }
  SSL_free(front);
  SSL_free(back);
  SSL_CTX_free(serverSide);
  SSL_CTX_free(clientSide);
  ::close(client);
  if (server >= 0) ::close(server);
}

}  // namespace ds::test

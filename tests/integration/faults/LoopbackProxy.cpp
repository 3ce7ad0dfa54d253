#include "LoopbackProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace ds::test {
namespace {

// Takes the port in host byte order; 0 lets bind choose a free one.
sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into a
// false result instead of a SIGPIPE that would end the test process.
bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

TLoopbackProxy::TLoopbackProxy(uint16_t targetPort) : FTarget(targetPort) {
  FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(0);
  if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(FListen, 64) != 0)
    throw std::runtime_error("proxy: cannot listen");
  socklen_t len = sizeof a;
  ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len);
  FPort = ntohs(a.sin_port);
  // Started last, since the loop uses FListen as soon as it runs.
  FAcceptThread.emplace([this] { AcceptLoop(); });
}

TLoopbackProxy::~TLoopbackProxy() {
  FStopping = true;
  ::shutdown(FListen, SHUT_RDWR);
  // The accept thread goes first because it adds to FThreads, which must not grow while it is
  // cleared.
  FAcceptThread.reset();  // joined; a failure in it or in a relay fails the test
  FThreads.clear();
  ::close(FListen);
}

void TLoopbackProxy::CutAfterClientBytes(int64_t bytes) { FBudget = bytes; }

// Returns without waiting: a relay sees the new number after its poll, which waits 20 ms at most.
// Links whose relay starts later take the new number and stay open.
void TLoopbackProxy::CutAll() { ++FCutGeneration; }

std::string TLoopbackProxy::ClientBytes() const {
  std::lock_guard lock(FMutex);
  return FClientBytes;
}

std::string TLoopbackProxy::ServerBytes() const {
  std::lock_guard lock(FMutex);
  return FServerBytes;
}

void TLoopbackProxy::AcceptLoop() {
  while (!FStopping) {
    pollfd p{FListen, POLLIN, 0};
    // The 50 ms limit lets the loop look at FStopping even when nobody connects.
    if (::poll(&p, 1, 50) <= 0) continue;
    const int client = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The target is read for each connection, so SetTarget leaves existing links alone.
    sockaddr_in a = Loopback(FTarget);
    if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(server);
      ::close(client);
      // With no server listening, the client sees its connection close, Accepted() does not count
      // it, and the loop goes on.
      continue;
    }
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ++FAccepted;
    std::lock_guard lock(FMutex);
    FThreads.emplace_back([this, client, server] { Pump(TLink{client, server}); });
  }
}

// Relays both ways until either side closes, a cut is asked for or the proxy stops.
void TLoopbackProxy::Pump(TLink link) {
  const unsigned generation = FCutGeneration;
  char buffer[64 * 1024];
  bool open = true;
  while (open && !FStopping && FCutGeneration == generation) {
    pollfd p[2] = {{link.Client, POLLIN, 0}, {link.Server, POLLIN, 0}};
    if (::poll(p, 2, 20) <= 0) continue;
    for (int i = 0; i < 2 && open; ++i) {
      if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const int from = i == 0 ? link.Client : link.Server;
      const int to = i == 0 ? link.Server : link.Client;
      const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
      if (n <= 0) {
        open = false;
        break;
      }
      size_t forward = static_cast<size_t>(n);
      if (i == 0) {
        const int64_t budget = FBudget;
        if (budget >= 0 && static_cast<int64_t>(forward) >= budget) {
          forward = static_cast<size_t>(budget);
          open = false;  // the limit is reached: forward what fits, then cut
          FBudget = -1;
        } else if (budget >= 0) {
          FBudget = budget - static_cast<int64_t>(forward);
        }
        std::lock_guard lock(FMutex);
        FClientBytes.append(buffer, static_cast<size_t>(n));
      } else {
        if (FCutOnServer.exchange(false)) open = false;
        std::lock_guard lock(FMutex);
        FServerBytes.append(buffer, static_cast<size_t>(n));
      }
      // A cut asked for while this chunk was on its way wins: nothing more passes.
      if (FCutGeneration != generation) open = false;
      if (open && forward > 0 && !SendAll(to, buffer, forward)) open = false;
    }
  }
  // An abortive close on both sides, as a broken link looks to the peers.
  linger hard{1, 0};
  ::setsockopt(link.Client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  ::setsockopt(link.Server, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  ::close(link.Client);
  ::close(link.Server);
}

}  // namespace ds::test

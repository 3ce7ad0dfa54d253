/*
 * Logs in to the server over plain TCP and then lets a test keep sending without reading. The
 * constructor makes the SCRAM exchange through Send and Receive; afterwards SendBytes pushes bytes
 * that are already framed, and SendUntilDropped repeats that until the connection breaks. Only
 * Receive takes replies off the socket.
 */
#include "DeafClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "platform/wire/MessageCodec.h"
#include "platform/wire/Scram.h"

namespace ds::test {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as no limit at all.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

constexpr std::chrono::seconds kReceiveLimit{30};

}  // namespace

TDeafClient::TDeafClient(uint16_t port, const std::string& user, const std::string& password) {
  FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Set before connect, because the TCP handshake settles the window scale.
  const int window = 16 * 1024;
  ::setsockopt(FSocket, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(FSocket, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(FSocket);
    throw std::runtime_error("deaf client: cannot connect to port " + std::to_string(port));
  }
  wire::TScramClient scram(user, password);
  Send(wire::TAuthStartMsg{scram.ClientFirst()});
  const std::string final = scram.ClientFinal(std::get<wire::TAuthChallengeMsg>(Receive()).Scram);
  Send(wire::TAuthFinishMsg{final});
  scram.VerifyServerFinal(std::get<wire::TAuthDoneMsg>(Receive()).Scram);
}

TDeafClient::~TDeafClient() { ::close(FSocket); }

void TDeafClient::Send(const wire::TMessage& message) {
  std::string frame;
  wire::EncodeMessageFrame(message, frame);
  if (!SendBytes(frame, std::chrono::seconds(30))) throw std::runtime_error("deaf client: the server closed");
}

// One deadline covers the whole message, however many pieces it arrives in. FDecoder outlives the
// call because a recv may bring more than one frame.
wire::TMessage TDeafClient::Receive() {
  const auto deadline = Clock::now() + kReceiveLimit;
  std::string payload;
  char buffer[4096];
  while (!FDecoder.Next(payload)) {
    pollfd p{FSocket, POLLIN, 0};
    if (::poll(&p, 1, MillisecondsLeft(deadline)) <= 0) throw std::runtime_error("deaf client: no reply in time");
    const ssize_t n = ::recv(FSocket, buffer, sizeof buffer, 0);
    if (n <= 0) throw std::runtime_error("deaf client: the server closed");
    FDecoder.Append(buffer, static_cast<size_t>(n));
  }
  return wire::DecodeMessage(payload);
}

bool TDeafClient::SendBytes(const std::string& bytes, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  size_t at = 0;
  while (at < bytes.size()) {
    // MSG_DONTWAIT turns a full send buffer into EAGAIN, so the waiting is done by poll, which has
    // a limit. MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end
    // the test.
    const ssize_t n = ::send(FSocket, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      at += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{FSocket, POLLOUT, 0};
      // After the deadline poll gets 0 and this raises only if there is no room at that moment, so
      // slow reading alone does not fail.
      if (::poll(&p, 1, MillisecondsLeft(deadline)) == 0)
        throw std::runtime_error("deaf client: the server stopped reading requests");
    } else {
      return false;
    }
  }
  return true;
}

// True comes only from SendBytes meeting a broken connection. The poll asks for no events, yet
// errors and hang-ups are still reported.
bool TDeafClient::SendUntilDropped(const std::string& frames, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (!SendBytes(frames, limit)) return true;
    // The server's reset of a dropped connection wakes this at once; otherwise, after a
    // while, more requests go out (they add to what the server holds for this client).
    pollfd p{FSocket, 0, 0};
    ::poll(&p, 1, std::min(100, MillisecondsLeft(deadline)));
  }
  return false;
}

}  // namespace ds::test

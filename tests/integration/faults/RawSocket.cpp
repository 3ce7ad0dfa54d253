/*
 * Speaks the framed wire protocol over one blocking IPv4 socket, with poll putting a time limit on
 * the waits for data. Outgoing messages are encoded to a frame and written whole; incoming bytes
 * gather in FDecoder until a frame is complete, and what follows that frame stays there for the
 * next read. Login raises the decoder's limit to what the server announces, so larger replies need
 * it first. WaitClosed and CountClosed read past the decoder and throw the bytes away, so use them
 * once no more messages are wanted.
 */
#include "RawSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stdexcept>

#include "platform/wire/MessageCodec.h"
#include "platform/wire/Scram.h"

namespace ds::test {

using Clock = std::chrono::steady_clock;

TRawSocket::TRawSocket(uint16_t port, const std::string& source) : FDecoder(wire::kMaxFrameSize) {
  FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (FSocket < 0) throw std::runtime_error("socket");
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  // The source port stays 0, which lets the kernel pick a free one; LocalPort asks for it later.
  if (::bind(FSocket, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) throw std::runtime_error("bind " + source);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(FSocket, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) throw std::runtime_error("connect");
}

TRawSocket::~TRawSocket() { ::close(FSocket); }

void TRawSocket::SendBytes(const std::string& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return, where SIGPIPE would
    // end the whole test process. A send may take just part of the bytes, hence the loop.
    const ssize_t n = ::send(FSocket, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("send failed");
    at += static_cast<size_t>(n);
  }
}

void TRawSocket::Send(const wire::TMessage& message) {
  // Sent whatever its size: tests see how the server takes a message above its limit.
  std::string frame;
  wire::EncodeMessageFrame(message, frame, wire::kMaxMaxMessageSize);
  SendBytes(frame);
}

wire::TMessage TRawSocket::Receive(std::chrono::milliseconds limit) {
  // One deadline covers the whole wait, so keep-going messages cannot stretch it: with a limit of
  // 10 s and one arriving after 4 s, about 6 s remain.
  const auto deadline = Clock::now() + limit;
  for (;;) {
    wire::TMessage message = ReceiveAny(deadline);
    // A long call says now and then that it still runs; that is no answer.
    if (!std::holds_alternative<wire::TKeepGoingMsg>(message)) return message;
  }
}

wire::TMessage TRawSocket::ReceiveAny(std::chrono::steady_clock::time_point deadline) {
  std::string payload;
  char buffer[65536];
  // The decoder is asked before the socket, since one recv may have brought several frames;
  // polling first could time out with a complete message already in memory.
  while (!FDecoder.Next(payload)) {
    // Worked out anew on each pass, as a frame may come in many pieces. The cast cuts off
    // fractions, so 0.6 ms left becomes 0 and counts as timed out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{FSocket, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) throw std::runtime_error("nothing received in time");
    const ssize_t n = ::recv(FSocket, buffer, sizeof buffer, 0);
    if (n <= 0) throw std::runtime_error("connection closed");
    FDecoder.Append(buffer, static_cast<size_t>(n));
  }
  return wire::DecodeMessage(payload);
}

bool TRawSocket::WaitClosed(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{FSocket, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    // Zero is an orderly end and a negative result an error such as a reset; both count as closed.
    // Data that comes before is dropped and the wait goes on.
    if (::recv(FSocket, buffer, sizeof buffer, 0) <= 0) return true;
  }
}

// Each std::get demands one kind of reply; any other, such as an error message for a refused
// login, raises std::bad_variant_access.
void TRawSocket::Login(const std::string& user, const std::string& password) {
  wire::TScramClient scram(user, password);
  Send(wire::TAuthStartMsg{scram.ClientFirst()});
  Send(wire::TAuthFinishMsg{scram.ClientFinal(std::get<wire::TAuthChallengeMsg>(Receive()).Scram)});
  const auto done = std::get<wire::TAuthDoneMsg>(Receive());
  // The server's proof is checked before its message limit is taken over.
  scram.VerifyServerFinal(done.Scram);
  FDecoder.SetMaxMessage(done.MaxMessage);
}

uint16_t TRawSocket::LocalPort() const {
  sockaddr_in a{};
  socklen_t size = sizeof a;
  ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&a), &size);
  return ntohs(a.sin_port);
}

size_t CountClosed(const std::vector<std::unique_ptr<TRawSocket>>& sockets, std::chrono::milliseconds limit,
                   size_t enough) {
  const auto deadline = Clock::now() + limit;
  std::vector<bool> closed(sockets.size(), false);
  size_t count = 0;
  char buffer[4096];
  // Ends at whichever comes first: all sockets closed, enough of them closed, or the deadline. An
  // empty list or an enough of 0 returns 0 without waiting.
  while (count < sockets.size() && count < enough) {
    // Built anew each round without the closed sockets, which would stay readable and make poll
    // return at once. The index list leads back to the caller's numbering: with socket 1 of 0 to 3
    // closed, open holds 0, 2 and 3, so k = 1 means socket 2.
    std::vector<pollfd> open;
    std::vector<size_t> index;
    for (size_t i = 0; i < sockets.size(); ++i)
      if (!closed[i]) {
        open.push_back({sockets[i]->Handle(), POLLIN, 0});
        index.push_back(i);
      }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || ::poll(open.data(), open.size(), static_cast<int>(left)) <= 0) break;
    for (size_t k = 0; k < open.size(); ++k) {
      if (!open[k].revents) continue;
      // MSG_DONTWAIT keeps one socket from blocking the round for the others. Bytes received are
      // dropped, and EAGAIN means still open with nothing to read.
      const ssize_t n = ::recv(open[k].fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        closed[index[k]] = true;
        ++count;
      }
    }
  }
  return count;
}

}  // namespace ds::test

#include "platform/wire/ClientTransport.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/wire/GoingAway.h"
#include "platform/wire/MessageCodec.h"
#include "platform/wire/WireLimits.h"
#include "platform/wire/Scram.h"
#include "platform/wire/WireErrors.h"

namespace ds::wire {
namespace {

int Remaining(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Connects one address without blocking longer than the deadline; -1 on failure.
int ConnectOne(const addrinfo& ai, std::chrono::steady_clock::time_point deadline, TConnectCancel* cancel,
               std::string& error) {
  const int fd = ::socket(ai.ai_family, ai.ai_socktype | SOCK_CLOEXEC, ai.ai_protocol);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  if (cancel) cancel->Watch(fd);
  const auto giveUp = [&] {
    if (cancel) cancel->Watch(-1);
    ::close(fd);
    return -1;
  };
  const int flags = ::fcntl(fd, F_GETFL, 0);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int rc = ::connect(fd, ai.ai_addr, ai.ai_addrlen);
  if (rc != 0 && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    do rc = ::poll(&p, 1, Remaining(deadline));
    while (rc < 0 && errno == EINTR);
    if (rc == 0) {
      error = "time-out";
      return giveUp();
    }
    int so = 0;
    socklen_t len = sizeof so;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so, &len);
    rc = so == 0 ? 0 : -1;
    if (so != 0) errno = so;
  }
  if (rc != 0) {
    error = std::strerror(errno);
    return giveUp();
  }
  ::fcntl(fd, F_SETFL, flags);
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // A peer that vanished between calls (a pulled cable, a dead host) is noticed.
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepAliveIdleSeconds, sizeof kKeepAliveIdleSeconds);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepAliveIntervalSeconds, sizeof kKeepAliveIntervalSeconds);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepAliveProbes, sizeof kKeepAliveProbes);
  return fd;
}

// A json text at least this long is sent from where it lies rather than copied into the
// message (below it the copy costs less than the longer send).
constexpr size_t kLeaveOutFrom = 64 * 1024;

}  // namespace

TClientTransport::~TClientTransport() { Close(); }

void TClientTransport::Connect(const std::string& host, uint16_t port, std::chrono::milliseconds timeout,
                               const TTlsClientOptions* tls) {
  Close();
  FGoingAway = false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) throw EDSTransportError("Cannot resolve host '" + host + "': " + gai_strerror(rc));
  std::string error = "no address";
  for (addrinfo* ai = list; ai && FSocket < 0; ai = ai->ai_next) FSocket = ConnectOne(*ai, deadline, FCancel, error);
  ::freeaddrinfo(list);
  if (FSocket < 0)
    throw EDSTransportError("Cannot connect to " + host + ":" + service + ": " + error);
  FDecoder = TFrameDecoder();
  FSocketTimeout = std::chrono::milliseconds(0);  // a new socket waits for ever
  FMaxMessage = kMaxFrameSize;
  FJSONForm = TJSONForm::String;
  FPeerName = host + ":" + service;
  if (!tls) return;
  try {
    FTls = std::make_unique<TTlsClient>(FSocket, *tls, host, FPeerName, deadline);
  } catch (...) {
    Close();
    throw;
  }
}

bool TClientTransport::PeerHasClosed() const {
  if (FSocket < 0) return true;
  pollfd p{FSocket, POLLRDHUP, 0};
  // Pending bytes do not count: only the peer's end of writing, a reset or an error.
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

bool TClientTransport::HasIncoming() const {
  if (FSocket < 0) return false;
  if (FDecoder.Buffered() > 0) return true;
  pollfd p{FSocket, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

void TClientTransport::Close() {
  if (FTls) {
    FTls->Shutdown();
    FTls.reset();
  }
  if (FSocket >= 0) {
    if (FCancel) FCancel->Watch(-1);
    ::close(FSocket);
    FSocket = -1;
  }
}

void TClientTransport::SetCancel(TConnectCancel* cancel) {
  if (FCancel) FCancel->Watch(-1);
  FCancel = cancel;
  if (FCancel && FSocket >= 0) FCancel->Watch(FSocket);
}

void TClientTransport::Fail(const std::string& message) {
  Close();
  throw EDSTransportError(message);
}

void TClientTransport::WriteAll(std::string_view bytes) {
  if (FSocket < 0) throw EDSTransportError("Connection is closed");
  if (FByteHook) FByteHook(bytes);
  if (FTls) {
    try {
      return FTls->Write(bytes);
    } catch (const EDSTransportError& e) {
      Fail(e.Message());
    }
  }
  while (!bytes.empty()) {
    const ssize_t n = ::send(FSocket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(std::string("Cannot send: ") + std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void TClientTransport::WriteAll(const std::vector<std::string_view>& pieces) {
  if (FSocket < 0) throw EDSTransportError("Connection is closed");
  if (FByteHook) {
    for (const std::string_view piece : pieces) FByteHook(piece);
  }
  std::vector<iovec> left;
  left.reserve(pieces.size());
  for (const std::string_view piece : pieces) {
    if (!piece.empty()) left.push_back({const_cast<char*>(piece.data()), piece.size()});
  }
  size_t first = 0;
  while (first < left.size()) {
    msghdr header{};
    header.msg_iov = left.data() + first;
    header.msg_iovlen = std::min<size_t>(left.size() - first, IOV_MAX);
    const ssize_t sent = ::sendmsg(FSocket, &header, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      Fail(std::string("Cannot send: ") + std::strerror(errno));
    }
    // Past the pieces sent whole, into the one sent in part.
    for (size_t n = static_cast<size_t>(sent); n > 0;) {
      iovec& piece = left[first];
      const size_t take = std::min(n, piece.iov_len);
      piece.iov_base = static_cast<char*>(piece.iov_base) + take;
      piece.iov_len -= take;
      n -= take;
      if (piece.iov_len == 0) ++first;
    }
  }
}

void TClientTransport::Send(const TMessage& message) {
  FSendBuffer.clear();
  FOutside.clear();
  FSendBuffer.append(kFrameHeaderSize, '\0');
  if (FTls) {
    // TLS copies every byte into its records anyway: the call is written whole, into room
    // made once, its frame headers counted.
    const size_t hint = EncodedSizeHint(message);
    FSendBuffer.reserve(hint + (hint / kMaxFrameSize + 1) * kFrameHeaderSize);
    EncodeMessage(message, FSendBuffer, FJSONForm);
  } else {
    // A long json text (a delta) is written to the socket from where it lies, not copied.
    EncodeMessageLeavingOut(message, FSendBuffer, FJSONForm, kLeaveOutFrom, FOutside);
  }
  size_t size = FSendBuffer.size() - kFrameHeaderSize;
  for (const TOutsideText& text : FOutside) size += text.Text.size();
  if (size > FMaxMessage) {
    std::string().swap(FSendBuffer);
    FOutside.clear();
    throw EWireProtocolError("The request of " + std::to_string(size) + " bytes exceeds the limit of " +
                             std::to_string(FMaxMessage) + " bytes for one message that the server " + FPeerName +
                             " takes; nothing was sent");
  }
  SendFramed();
  FOutside.clear();
  // A big request's buffer is not kept for the small ones after it.
  if (FSendBuffer.capacity() > 1024 * 1024) std::string().swap(FSendBuffer);
}

void TClientTransport::SendFramed() {
  if (FOutside.empty()) {
    FrameInPlace(FSendBuffer, 0, FMaxMessage);
    return WriteAll(FSendBuffer);
  }
  std::vector<std::string_view> parts;
  parts.reserve(FOutside.size() * 2 + 1);
  const std::string_view text(FSendBuffer);
  size_t from = kFrameHeaderSize;
  for (const TOutsideText& outside : FOutside) {
    parts.push_back(text.substr(from, outside.At - from));
    parts.push_back(outside.Text);
    from = outside.At;
  }
  parts.push_back(text.substr(from));
  WriteAll(FrameGathered(parts, FHeaders));
}

void TClientTransport::SetMessageLimit(size_t bytes) {
  FMaxMessage = bytes;
  FDecoder.SetMaxMessage(bytes);
}

void TClientTransport::SendRaw(std::string_view bytes) { WriteAll(bytes); }

std::string TClientTransport::ReceivePayload() {
  std::string payload;
  AwaitMessage(payload);
  return payload;
}

void TClientTransport::ReceivePayload(std::string& payload) { AwaitMessage(payload); }

// payload: a std::string to own the message, or a view of it in the decoder (valid until
// the next receive).
template <typename TPayload>
void TClientTransport::AwaitMessage(TPayload& payload) {
  if (FSocket < 0) throw EDSTransportError("Connection is closed");
  char buffer[64 * 1024];
  // The bound is on silence: it starts with a wait, and every byte that arrives starts it
  // again (taken when the next wait begins, not after every read).
  std::chrono::steady_clock::time_point deadline;
  bool bounding = false;
  for (;;) {
    try {
      if (FDecoder.Next(payload)) {
        if (payload != kGoingAwayPayload) return;
        FGoingAway = true;
        continue;
      }
    } catch (const EWireProtocolError&) {
      Close();  // the stream has lost its framing: nothing after this can be trusted
      throw;
    }
    if (!bounding) deadline = std::chrono::steady_clock::now() + FReceiveTimeout;
    bounding = true;
    // The rest of a long frame is read straight into its message.
    const std::span<char> space = FDecoder.NextSpace();
    const long n = space.empty() ? ReadSome(buffer, sizeof buffer, deadline)
                                 : ReadSome(space.data(), space.size(), deadline);
    if (n == 0) Fail("Connection closed by the server");
    if (n < 0) continue;  // interrupted
    if (space.empty()) FDecoder.Append(buffer, static_cast<size_t>(n));
    else FDecoder.Received(static_cast<size_t>(n));
    bounding = false;
  }
}

// Some bytes, 0 when the server closed, -1 to try again; fails on silence and errors.
long TClientTransport::ReadSome(char* buffer, size_t size, std::chrono::steady_clock::time_point deadline) {
  const bool bounded = FReceiveTimeout.count() > 0;
  if (FTls) {
    long n;
    try {
      // Every read starts the bound on silence afresh: the whole of it each time.
      const auto bound = std::min<std::chrono::milliseconds::rep>(FReceiveTimeout.count(), INT_MAX);
      n = FTls->ReadSome(buffer, size, bounded ? static_cast<int>(bound) : -1);
    } catch (const EDSTransportError& e) {
      Fail(e.Message());
    }
    if (n < 0) {
      Close();
      throw EDSReplyTimeout(SilenceMessage());
    }
    return n;
  }
  // The socket itself bounds each wait (one system call per read instead of a poll and a
  // read); a read that returns bytes starts the bound again, as silence is what it limits.
  if (FSocketTimeout != FReceiveTimeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(FReceiveTimeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>(FReceiveTimeout.count() % 1000 * 1000);
    if (::setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
      Fail(std::string("Cannot set the reply time-out: ") + std::strerror(errno));
    FSocketTimeout = FReceiveTimeout;
  }
  for (;;) {
    const ssize_t n = ::recv(FSocket, buffer, size, 0);
    if (n >= 0) return n;
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    if (errno != EINTR) Fail(std::string("Cannot receive: ") + std::strerror(errno));
    if (!bounded) continue;
    // A signal cut the wait short: wait only for what is left of the bound, then read.
    pollfd p{FSocket, POLLIN, 0};
    int rc;
    do rc = ::poll(&p, 1, Remaining(deadline));
    while (rc < 0 && errno == EINTR);
    if (rc == 0) break;
  }
  Close();
  throw EDSReplyTimeout(SilenceMessage());
}

std::string TClientTransport::SilenceMessage() const {
  const auto ms = FReceiveTimeout.count();
  const std::string span = ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
  return "The server " + FPeerName + " has not answered for " + span + "; the connection is closed.";
}

TMessage TClientTransport::Receive(bool rowsInBlocks) {
  std::string_view payload;
  AwaitMessage(payload);
  return rowsInBlocks ? DecodeReply(payload) : DecodeMessage(payload);
}

void RaiseServerError(const TErrorMsg& error) { throw EDSServerError(error.ClassName, error.Message); }

void Authenticate(TClientTransport& transport, const std::string& user, const std::string& password) {
  TScramClient scram(user, password, {}, transport.IsTls() ? std::optional<std::string>(transport.ChannelBinding())
                                                            : std::nullopt);
  transport.Send(TAuthStartMsg{scram.ClientFirst()});
  TMessage reply = transport.Receive();
  if (const auto* e = std::get_if<TErrorMsg>(&reply)) RaiseServerError(*e);
  const auto* challenge = std::get_if<TAuthChallengeMsg>(&reply);
  if (!challenge) throw EWireProtocolError(std::string("Unexpected '") + MessageOpName(reply) + "' during login");
  transport.Send(TAuthFinishMsg{scram.ClientFinal(challenge->Scram)});
  reply = transport.Receive();
  if (const auto* e = std::get_if<TErrorMsg>(&reply)) RaiseServerError(*e);
  const auto* done = std::get_if<TAuthDoneMsg>(&reply);
  if (!done) throw EWireProtocolError(std::string("Unexpected '") + MessageOpName(reply) + "' during login");
  scram.VerifyServerFinal(done->Scram);
  transport.SetMessageLimit(done->MaxMessage);
  transport.SetEmbeddedJSON(done->EmbeddedJSON);
}

}  // namespace ds::wire

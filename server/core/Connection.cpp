#include "server/core/Connection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "platform/wire/MessageCodec.h"
#include "platform/wire/WireErrors.h"
#include "platform/wire/WireLimits.h"
#include "server/core/ConnectionManager.h"

namespace ds::server {
namespace {

// Before the login, one read holds at most a whole login frame; after it, more at a time.
constexpr size_t kLoginReadBuffer = wire::kMaxLoginFrameSize + wire::kFrameHeaderSize;
constexpr size_t kReadBuffer = 64 * 1024;
// The unit a connection's bytes are counted in against the server's budget.
constexpr size_t kBudgetStep = 16 * 1024;
// Room for the headers of a reply in several frames.
constexpr size_t kLongReplySlack = 4096;

bool IsLongReply(const std::string& frames) { return frames.size() > wire::kMaxFrameSize + wire::kFrameHeaderSize; }

std::string PeerAddress(const asio::ip::tcp::socket& socket) {
  asio::error_code ec;
  const auto ep = socket.remote_endpoint(ec);
  if (ec) return "unknown";
  const asio::ip::address a = ep.address();
  if (a.is_v6() && a.to_v6().is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()).to_string();
  return a.to_string();
}

std::string PeerName(const asio::ip::tcp::socket& socket) {
  asio::error_code ec;
  const auto ep = socket.remote_endpoint(ec);
  return ec ? std::string("unknown peer") : ep.address().to_string() + ":" + std::to_string(ep.port());
}

// A client that vanished without closing (a dead host, a pulled cable) is noticed and its
// session ends, also while no call runs.
void SetKeepAlive(asio::ip::tcp::socket& socket) {
  asio::error_code ec;
  socket.set_option(asio::socket_base::keep_alive(true), ec);
  const int fd = socket.native_handle();
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &wire::kKeepAliveIdleSeconds, sizeof wire::kKeepAliveIdleSeconds);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &wire::kKeepAliveIntervalSeconds,
               sizeof wire::kKeepAliveIntervalSeconds);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &wire::kKeepAliveProbes, sizeof wire::kKeepAliveProbes);
}

// The first byte of every TLS connection: a handshake record.
constexpr unsigned char kTlsHandshakeRecord = 0x16;

// TLS clients refused at a limit are told so after a handshake; at most this many at once
// (past it they see the close), each given at most this long.
constexpr int kMaxTlsRefusals = 32;
constexpr std::chrono::milliseconds kRefusalHandshakeTimeout{5000};
std::atomic<int> TlsRefusals{0};

}  // namespace

TConnection::TConnection(asio::ip::tcp::socket socket, TConnectionManager& manager, TSessionServices& services,
                         TWorkerPool& workers, asio::ssl::context* tls)
    : FSocket(std::move(socket)),
      FTls(tls ? std::make_unique<TTlsStream>(FSocket, *tls) : nullptr),
      FHandshakeTimeout(services.LoginTimeout),
      FLog(services.Log),
      FManager(manager),
      FServices(services),
      FWorkers(workers),
      FAddress(PeerAddress(FSocket)),
      FSession(services, *this, PeerName(FSocket), FAddress),
      FReadBuffer(kLoginReadBuffer) {}

void TConnection::Refuse(const std::string& reason) {
  if (FTls && TlsRefusals.fetch_add(1) < kMaxTlsRefusals) return RefuseOverTls(reason);
  if (FTls) --TlsRefusals;
  FClosed = true;
  std::string frame;
  wire::EncodeMessageFrame(wire::TErrorMsg{"EDSServerBusy", reason, true}, frame);
  asio::error_code ec;
  // Never wait for a client that is refused: what does not fit at once is dropped. A TLS
  // client past the bound of refusals in progress reads no plain frame: it sees the close
  // during its handshake. What it sent is read first, so the close is not a reset.
  FSocket.non_blocking(true, ec);
  if (FTls) {
    char discard[4096];
    FSocket.read_some(asio::buffer(discard), ec);
  } else {
    FSocket.write_some(asio::buffer(frame), ec);
  }
  FSocket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  FSocket.close(ec);
}

// A TLS client is told why in its own framing: the handshake runs (bounded in time, and
// only a few such at once), then the busy frame goes in a record and the connection closes.
void TConnection::RefuseOverTls(const std::string& reason) {
  FRefusal = reason;
  FHandshakeTimeout = std::min(FHandshakeTimeout, kRefusalHandshakeTimeout);
  asio::post(FSocket.get_executor(), [self = shared_from_this()] {
    asio::error_code ec;
    self->FSocket.non_blocking(true, ec);
    self->StartTls();
  });
}

void TConnection::Start() {
  asio::post(FSocket.get_executor(), [self = shared_from_this()] {
    asio::error_code ec;
    self->FSocket.set_option(asio::ip::tcp::no_delay(true), ec);
    SetKeepAlive(self->FSocket);
    // A reply is handed to the kernel at once when it takes it (see Send); the socket must
    // never block the I/O thread for that.
    self->FSocket.non_blocking(true, ec);
    if (self->FTls) return self->StartTls();
    self->FSession.Start();
    self->DoRead();
  });
}

// The first byte tells a TLS client (a handshake record) from a plain one, which is told in
// its own framing that this server speaks TLS only.
void TConnection::StartTls() {
  After(FHandshakeTimeout, [this] {
    if (!FHandshaken) CloseNow();
  });
  FSocket.async_receive(asio::buffer(&FFirstByte, 1), asio::socket_base::message_peek,
                        [self = shared_from_this()](asio::error_code ec, size_t n) {
                          if (self->FClosed) return;
                          if (ec || n == 0) return self->CloseNow();
                          if (self->FFirstByte != kTlsHandshakeRecord) {
                            self->FTls.reset();
                            self->FHandshaken = true;
                            self->FSession.RefuseTransport(
                                "This server accepts TLS connections only: connect with TLS "
                                "(dscli --tls; CommunicationProtocol=tls in dsclient's settings)");
                            return self->DoDrain();
                          }
                          self->FTls->AsyncHandshake(
                              [self](const asio::error_code& ec, size_t) { self->OnHandshake(ec); });
                        });
}

void TConnection::OnHandshake(const asio::error_code& ec) {
  if (FClosed) return;
  if (ec) {
    FLog.WarnLimited("tls", "TLS handshake with " + FSession.Peer() + " failed: " + ec.message());
    return CloseNow();
  }
  FHandshaken = true;
  if (!FRefusal.empty()) {
    FSession.RefuseBusy(FRefusal);
    return DoDrain();
  }
  FSession.Start();
  DoRead();
}

template <typename Handler>
void TConnection::ReadSome(Handler&& handler) {
  ReadSome(asio::buffer(FReadBuffer), std::forward<Handler>(handler));
}

template <typename Handler>
void TConnection::ReadSome(const asio::mutable_buffer& into, Handler&& handler) {
  if (FTls) FTls->AsyncReadSome(into, std::forward<Handler>(handler));
  else FSocket.async_read_some(into, std::forward<Handler>(handler));
}

template <typename Handler>
void TConnection::WriteFront(Handler&& handler) {
  const auto rest = asio::buffer(FQueue.front()) + FFrontSent;
  if (FTls) FTls->AsyncWrite(rest, std::forward<Handler>(handler));
  else asio::async_write(FSocket, rest, std::forward<Handler>(handler));
}

void TConnection::Stop() {
  asio::post(FSocket.get_executor(), [self = shared_from_this()] { self->CloseNow(); });
}

void TConnection::BeginDrain() {
  asio::post(FSocket.get_executor(), [self = shared_from_this()] {
    if (!self->FClosed) self->FSession.BeginDrain();
  });
}

void TConnection::OnLoggedIn() {
  FDecoder.SetMaxSize(wire::kMaxFrameSize);
  FDecoder.SetMaxMessage(FServices.MaxMessage);
  FManager.LoggedIn(this);
}

// The bytes this connection holds for messages, counted in the server's budget in whole
// steps of kBudgetStep, so that the short call's request and reply touch no shared counter.
void TConnection::Account() {
  if (!FServices.Budget) return;
  const size_t held = FClosed ? 0 : FDecoder.Buffered() + FQueuedBytes + FQueuedLongBytes + FSession.HeldBytes();
  const size_t now = held / kBudgetStep * kBudgetStep;
  if (now == FBudgetCharge) return;
  FServices.Budget->Change(FBudgetCharge, now);
  FBudgetCharge = now;
}

// Past the server's budget a connection that holds more than a little is not read from
// until there is room: its client waits in TCP instead of the server growing. True when
// it waits now (DoRead is called again then).
bool TConnection::HoldBack() {
  TServerBudget* budget = FServices.Budget;
  if (!budget || !FSession.LoggedIn() || FBudgetCharge <= TServerBudget::kFreeHolding || !budget->Full())
    return false;
  FHeldBack = true;
  FHeldBackInFrame = true;
  // Held back without a break for the frame time-out: the session ends and says why.
  After(FServices.FrameTimeout, [this, episode = ++FHoldEpisode] {
    if (FHeldBack && FHoldEpisode == episode) RefuseForBudget();
  });
  budget->WhenRoom([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    asio::post(self->FSocket.get_executor(), [self] {
      if (self->FClosed || !self->FHeldBack) return;
      self->FHeldBack = false;
      self->DoRead();
    });
  });
  return true;
}

void TConnection::DoRead() {
  Account();
  if (HoldBack()) return;
  // A read may be under way when the login succeeds (a delayed verdict): the buffer grows
  // only here, between reads.
  if (FSession.LoggedIn() && FReadBuffer.size() < kReadBuffer) FReadBuffer.resize(kReadBuffer);
  // The rest of a long frame is read straight into its message, in as many reads as it takes.
  const std::span<char> space = FDecoder.NextSpace();
  const asio::mutable_buffer into = space.empty() ? asio::buffer(FReadBuffer) : asio::buffer(space.data(), space.size());
  ReadSome(into, [self = shared_from_this(), direct = !space.empty()](asio::error_code ec, size_t n) {
    if (self->FClosed) return;
    if (ec) return self->CloseNow();
    if (self->FServices.Metrics) self->FServices.Metrics->BytesIn(n);
    try {
      // Until the login succeeds, only small frames: nobody unknown makes the server allocate.
      if (direct) self->FDecoder.Received(n);
      else self->FDecoder.Append(self->FReadBuffer.data(), n);
      std::string_view payload;
      while (!self->FSession.Closing() && self->FDecoder.Next(payload)) {
        self->FSession.OnFrame(payload, self->FDecoder.MessageMemory());
        if (payload.size() >= 1024 * 1024 && self->FServices.LargeFrames) ++*self->FServices.LargeFrames;
      }
    } catch (const wire::EWireProtocolError& e) {
      self->FSession.OnFrameError(e.Message());
    }
    if (self->FClosed) return;
    if (self->FSession.Closing()) return self->DoDrain();
    // A large frame's buffer is given back once it has been handled.
    self->FDecoder.Compact();
    self->WatchPartialFrame();
    self->DoRead();
  });
}

void TConnection::RefuseForBudget() {
  const std::string seconds =
      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(FServices.FrameTimeout).count());
  FLog.WarnLimited("budget", "closing session of " + FSession.Peer() + ": its message waited for memory for " +
                                 seconds + " s");
  FSession.RefuseBusy("The server's memory for messages (--max-buffered) was in use by others: the message did "
                      "not arrive whole within " + seconds + " seconds; send it again later");
  // No read is under way while held back: what the peer still sends is drained from here.
  if (FHeldBack) {
    FHeldBack = false;
    DoDrain();
  }
}

// A frame that has begun must end in time, also after the login: a client cannot hold a
// part of one (and the memory for it) for ever. So must the next frame of a message of
// several. Between messages a session may idle.
void TConnection::WatchPartialFrame() {
  if (FWatchingFrame || FDecoder.Buffered() == 0) return;
  FWatchingFrame = true;
  const uint64_t frames = FDecoder.FramesDone();
  FHeldBackInFrame = FHeldBack;
  After(FServices.FrameTimeout, [this, frames] {
    FWatchingFrame = false;
    if (FDecoder.FramesDone() == frames && FDecoder.Buffered() > 0) {
      if (FHeldBackInFrame) return RefuseForBudget();
      const std::string seconds =
          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(FServices.FrameTimeout).count());
      FSession.OnFrameError(FDecoder.Joining() ? "The message's next frame did not arrive whole within " + seconds + " seconds"
                                               : "The frame did not arrive whole within " + seconds + " seconds");
      return;
    }
    WatchPartialFrame();
  });
}

// After a fatal error: read and discard what the peer still sends, so that closing does not
// reset the connection before the peer has read the error reply.
void TConnection::DoDrain() {
  FDecoder = wire::TFrameDecoder{};
  Account();
  ReadSome([self = shared_from_this()](asio::error_code ec, size_t) {
    if (self->FClosed) return;
    if (ec) return self->CloseNow();
    self->DoDrain();
  });
}

void TConnection::Send(std::string frame) {
  if (FClosed) return;
  if (FServices.Metrics) FServices.Metrics->BytesOut(frame.size());
  // Replies of one frame are bounded as they always were; those of several may add up to
  // one message's worth besides.
  (IsLongReply(frame) ? FQueuedLongBytes : FQueuedBytes) += frame.size();
  if (FQueuedBytes > wire::kMaxOutputQueueBytes || FQueuedLongBytes > FServices.MaxMessage + kLongReplySlack) {
    // The peer does not read: drop it rather than grow.
    return CloseNow();
  }
  FQueue.push_back(std::move(frame));
  Account();
  if (FWriting) return;
  if (!SendNow()) return CloseNow();
  if (!FQueue.empty()) DoWrite();
}

// A reply to a short request usually fits the socket's buffer: written straight away, it
// needs no completion handler, and so no extra turn of the event loop (and poll of the
// socket) per call. What the kernel does not take now goes the asynchronous way. Over TLS
// the record goes whole or not at all; one that must wait is offered again, the same bytes,
// by DoWrite. False on a failed link.
bool TConnection::SendNow() {
  if (FQueue.size() != 1) return true;
  if (FTls) {
    const TTlsStep step = FTls->TryWrite(asio::buffer(FQueue.front()));
    if (step.Kind != TTlsStep::Done) return true;
    if (step.Error) return false;
  } else {
    asio::error_code ec;
    const size_t sent = FSocket.write_some(asio::buffer(FQueue.front()), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) return true;
    if (ec) return false;
    if (sent < FQueue.front().size()) {
      FFrontSent = sent;
      return true;
    }
  }
  const std::string& done = FQueue.front();
  (IsLongReply(done) ? FQueuedLongBytes : FQueuedBytes) -= done.size();
  FQueue.pop_front();
  Account();
  return true;
}

void TConnection::DoWrite() {
  if (FQueue.empty()) {
    FWriting = false;
    if (FCloseAfterSend) Shutdown();
    return;
  }
  FWriting = true;
  WriteFront([self = shared_from_this()](asio::error_code ec, size_t) {
    if (self->FClosed) return;
    if (ec) return self->CloseNow();
    const std::string& sent = self->FQueue.front();
    (IsLongReply(sent) ? self->FQueuedLongBytes : self->FQueuedBytes) -= sent.size();
    self->FQueue.pop_front();
    self->FFrontSent = 0;
    self->Account();
    self->DoWrite();
  });
}

void TConnection::CloseAfterSend() {
  FCloseAfterSend = true;
  if (!FWriting) Shutdown();
}

void TConnection::Shutdown() {
  asio::error_code ec;
  FSocket.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
  // Give the peer a moment to read the last reply and close its side.
  After(std::chrono::seconds(2), [this] { CloseNow(); });
}

void TConnection::CloseNow() {
  if (FClosed) return;
  FClosed = true;
  if (!FRefusal.empty()) --TlsRefusals;
  FSession.OnClosed();
  for (auto& timer : FTimers) timer->cancel();
  FTimers.clear();
  asio::error_code ec;
  FSocket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  FSocket.close(ec);
  FQueue.clear();
  FQueuedBytes = FQueuedLongBytes = 0;
  FDecoder = wire::TFrameDecoder{};
  Account();
  FManager.Remove(shared_from_this());
}

void TConnection::Post(std::function<void()> task) {
  asio::post(FSocket.get_executor(), [self = shared_from_this(), task = std::move(task)] { task(); });
}

void TConnection::RunBlocking(std::function<void()> task) {
  FWorkers.Post([self = shared_from_this(), task = std::move(task)] { task(); });
}

void TConnection::After(std::chrono::milliseconds delay, std::function<void()> task) {
  if (FClosed) return;
  auto timer = std::make_shared<asio::steady_timer>(FSocket.get_executor(), delay);
  FTimers.push_back(timer);
  timer->async_wait([self = shared_from_this(), timer, task = std::move(task)](asio::error_code ec) {
    auto& timers = self->FTimers;
    timers.erase(std::remove(timers.begin(), timers.end(), timer), timers.end());
    if (ec || self->FClosed) return;
    task();
  });
}

}  // namespace ds::server

#pragma once
#include <asio.hpp>
#include <asio/ssl.hpp>

#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/wire/Frame.h"
#include "server/core/Session.h"
#include "server/core/SessionOutput.h"
#include "server/core/TlsStream.h"
#include "server/core/WorkerPool.h"

namespace ds::server {

class TConnectionManager;

/// One client connection: reads frames, hands them to its session in order, writes the
/// session's replies through a bounded queue. All of it runs on the one thread of its I/O context.
class TConnection : public std::enable_shared_from_this<TConnection>, private ISessionOutput {
 public:
  /// tls: the server's TLS context when it serves TLS only; null for plain TCP.
  TConnection(asio::ip::tcp::socket socket, TConnectionManager& manager, TSessionServices& services,
              TWorkerPool& workers, asio::ssl::context* tls = nullptr);
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;
  /// Starts reading.
  void Start();
  /// Closes the connection from any thread.
  void Stop();
  /// From any thread: the server drains (see TSession::BeginDrain).
  void BeginDrain();
  /// The client's address (no port).
  const std::string& Address() const { return FAddress; }
  /// Refuses a connection that was not admitted (never started): a short error frame, then
  /// the close.
  void Refuse(const std::string& reason);

 private:
  void RefuseOverTls(const std::string& reason);
  void StartTls();
  void OnHandshake(const asio::error_code& ec);
  template <typename Handler>
  void ReadSome(Handler&& handler);
  template <typename Handler>
  void ReadSome(const asio::mutable_buffer& into, Handler&& handler);
  template <typename Handler>
  void WriteFront(Handler&& handler);
  void DoRead();
  void DoWrite();
  bool SendNow();
  void DoDrain();
  void Shutdown();
  void CloseNow();
  void WatchPartialFrame();
  void Account();
  bool HoldBack();
  void RefuseForBudget();

  void Send(std::string frame) override;
  void CloseAfterSend() override;
  void Post(std::function<void()> task) override;
  void RunBlocking(std::function<void()> task) override;
  void After(std::chrono::milliseconds delay, std::function<void()> task) override;
  void OnLoggedIn() override;

  asio::ip::tcp::socket FSocket;
  // Over TLS every frame goes through this stream on FSocket; null for plain TCP.
  std::unique_ptr<TTlsStream> FTls;
  unsigned char FFirstByte = 0;
  bool FHandshaken = false;
  // Why a TLS connection is refused once its handshake is done; empty for an admitted one.
  std::string FRefusal;
  std::chrono::milliseconds FHandshakeTimeout;
  TServerLog& FLog;
  TConnectionManager& FManager;
  TSessionServices& FServices;
  TWorkerPool& FWorkers;
  std::string FAddress;
  TSession FSession;
  wire::TFrameDecoder FDecoder{wire::kMaxLoginFrameSize};
  // Sized for the small frames before the login, grown after it.
  std::vector<char> FReadBuffer;
  bool FWatchingFrame = false;
  // What this connection counts in the server's budget, and whether it waits for room
  // there (and has, since its frame began).
  size_t FBudgetCharge = 0;
  bool FHeldBack = false;
  bool FHeldBackInFrame = false;
  uint64_t FHoldEpisode = 0;
  std::deque<std::string> FQueue;
  size_t FQueuedBytes = 0;
  size_t FFrontSent = 0;  // bytes of the first queued frame already written
  size_t FQueuedLongBytes = 0;  // of replies in several frames
  bool FWriting = false;
  bool FCloseAfterSend = false;
  bool FClosed = false;
  std::vector<std::shared_ptr<asio::steady_timer>> FTimers;
};

}  // namespace ds::server

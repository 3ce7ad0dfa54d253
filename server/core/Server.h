#pragma once
#include <asio.hpp>
#include <asio/ssl.hpp>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/wire/WireLimits.h"
#include "server/core/Authenticator.h"
#include "server/core/ConnectionManager.h"
#include "server/core/MethodRegistry.h"
#include "server/core/ServerBudget.h"
#include "server/core/ServerLog.h"
#include "server/core/LoginThrottle.h"
#include "server/core/Session.h"
#include "server/core/WorkerPool.h"

namespace ds::server {

/// Where and how the server listens.
struct TServerConfig {
  std::string ListenAddress = "127.0.0.1";
  uint16_t Port = 211;
  /// I/O threads; 0: one per core, at least 2.
  unsigned Threads = 0;
  /// Calls that run off the I/O threads (long calls, calls with callbacks) at once; calls
  /// waiting for a callback answer do not count.
  unsigned Workers = 8;
  std::chrono::milliseconds AuthFailureDelay{500};
  std::chrono::milliseconds LoginTimeout{30000};
  /// Time a client has to answer a callback before its call fails.
  std::chrono::milliseconds CallbackTimeout{60000};
  /// Time a frame that has begun has to arrive whole.
  std::chrono::milliseconds FrameTimeout{60000};
  /// Largest message after the login, in bytes (see TSessionServices::MaxMessage).
  size_t MaxMessage = wire::kDefaultMaxMessageSize;
  /// Bytes all sessions may hold for messages and open readers (0: DefaultMaxBuffered(),
  /// at least MaxMessage), and open readers in all.
  size_t MaxBuffered = 0;
  size_t MaxReaders = 4096;
  TConnectionLimits Limits;
  /// Failed logins from one address or for one user before they are slowed down (besides
  /// AuthFailureDelay, which every failure waits); 0: never.
  int ThrottleAfter = 5;
  /// Whether client addresses are throttled as well as user names (off behind a proxy).
  bool ThrottleAddresses = true;
  /// PEM certificate chain and key: serve TLS only. Both empty: plain TCP.
  std::string TlsCertFile, TlsKeyFile;
};

/// The acceptor and its threads. Each thread runs its own I/O context and each connection
/// lives on one of them, so a call's read, handler and write stay on one thread (no hand-off
/// between threads on the way). Binds in the constructor; Run serves until Stop or
/// SIGINT/SIGTERM.
class TServer {
 public:
  TServer(const TServerConfig& config, TMethodRegistry& registry, std::shared_ptr<IUserDirectory> users,
          TServerLog& log);
  ~TServer();
  /// The port bound (useful with port 0).
  uint16_t Port() const { return FPort; }
  /// The address bound.
  std::string Address() const { return FAddress; }
  /// Serves on the thread pool until stopped; returns after every thread ended.
  void Run();
  /// Stops accepting, closes every connection, ends Run. Safe from any thread.
  void Stop();

 private:
  void DoAccept();
  void TrimMemoryLater();
  void WaitForConnections(std::chrono::steady_clock::time_point deadline);

  TServerConfig FConfig;
  TServerLog& FLog;
  TAuthenticator FAuth;
  TLoginThrottle FThrottle;
  TServerBudget FBudget;
  TSessionServices FServices;
  using TWorkGuard = asio::executor_work_guard<asio::io_context::executor_type>;
  std::vector<std::unique_ptr<asio::io_context>> FContexts;
  std::vector<TWorkGuard> FGuards;
  size_t FNextContext = 0;
  asio::io_context& FIo;  // the first context: acceptor, signals, shutdown
  TWorkerPool FWorkers;
  asio::signal_set FSignals;
  asio::ip::tcp::acceptor FAcceptor;
  TConnectionManager FManager;
  asio::steady_timer FTrimTimer;
  std::atomic<uint64_t> FLargeFrames{0};
  size_t FTrimmedAtClosed = 0;
  uint64_t FTrimmedAtLarge = 0;
  int FTrimRounds = 0;
  std::unique_ptr<asio::ssl::context> FTls;
  std::atomic<bool> FStopping{false};
  uint16_t FPort = 0;
  std::string FAddress;
};

}  // namespace ds::server

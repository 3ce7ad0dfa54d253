#pragma once
#include <asio.hpp>
#include <asio/ssl.hpp>

#include <functional>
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
#include "server/core/ServerMetrics.h"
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
  /// Longest drain: calls still running then are cut off.
  std::chrono::milliseconds DrainTimeout{30000};
  /// How long a session told that the server goes away is still answered.
  std::chrono::milliseconds GoingAwayGrace{3000};
};

/// The acceptor and its threads. Each thread runs its own I/O context and each connection
/// lives on one of them, so a call's read, handler and write stay on one thread (no hand-off
/// between threads on the way). Binds in the constructor; Run serves until Stop (or
/// SIGINT), or until a drain (SIGTERM) has ended.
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
  /// Stops accepting, lets the calls under way answer, tells every session that the server
  /// goes away and ends Run once they have closed (or at the drain time-out). A second
  /// drain stops at once. Safe from any thread.
  void Drain();
  /// True from the start of a drain (or a stop).
  bool Draining() const { return FDraining || FStopping; }
  /// After Run: waits up to limit for the calls still running; true when none is left.
  bool CallsEnded(std::chrono::milliseconds limit) { return FWorkers.WaitIdle(limit); }
  /// The server's counters.
  TServerMetrics& Metrics() { return FMetrics; }
  /// Sessions, queue and the like as they are now.
  TServerGauges Gauges();
  /// Runs hook on the acceptor's thread when a drain begins. Before Run.
  void OnDrain(std::function<void()> hook) { FOnDrain = std::move(hook); }
  /// Runs beat on the acceptor's thread every interval while the server runs (a watchdog
  /// that stops hearing it knows the loop is stuck). Before Run.
  void Heartbeat(std::chrono::milliseconds interval, std::function<void()> beat);

 private:
  void DoAccept();
  void TrimMemoryLater();
  void WaitForConnections(std::chrono::steady_clock::time_point deadline);
  void WaitForDrain(std::chrono::steady_clock::time_point deadline);
  void WaitForSignal();
  void Beat();

  TServerConfig FConfig;
  TServerLog& FLog;
  TServerMetrics FMetrics;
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
  std::atomic<bool> FDraining{false};
  std::function<void()> FOnDrain;
  std::function<void()> FBeat;
  std::chrono::milliseconds FBeatInterval{0};
  std::unique_ptr<asio::steady_timer> FBeatTimer;
  uint16_t FPort = 0;
  std::string FAddress;
};

}  // namespace ds::server

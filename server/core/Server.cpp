/*
 * Accepts connections and spreads them over several I/O contexts, each run by one thread. The
 * constructor binds the port and queues the first accept, signal wait and memory trim, but nothing
 * is handled until Run. The first context, FIo, runs the acceptor, signals and timers, so their
 * state needs no lock; Stop and Drain may come from other threads and therefore flip an atomic
 * flag and post the rest to FIo. A drain polls until the sessions are gone and then calls Stop,
 * which closes what is left and ends the loops.
 */
#include "server/core/Server.h"

#include <malloc.h>

#include "server/core/Connection.h"
#include "server/core/HostName.h"
#include "server/core/TlsContext.h"

namespace ds::server {
namespace {

std::vector<std::unique_ptr<asio::io_context>> MakeContexts(unsigned threads) {
  // hardware_concurrency may return 0 when the count is unknown; max then still gives two threads.
  const unsigned n = threads ? threads : std::max(2u, std::thread::hardware_concurrency());
  std::vector<std::unique_ptr<asio::io_context>> contexts;
  // The hint 1 tells asio that a single thread runs this context.
  for (unsigned i = 0; i < n; ++i) contexts.push_back(std::make_unique<asio::io_context>(1));
  return contexts;
}

size_t MaxBuffered(const TServerConfig& config) {
  return config.MaxBuffered ? config.MaxBuffered : std::max(DefaultMaxBuffered(), config.MaxMessage);
}

TLoginThrottle::TConfig ThrottleConfig(const TServerConfig& config) {
  TLoginThrottle::TConfig throttle;
  // With ThrottleAfter 0 the value 1 is only a filler: the constructor then leaves
  // FServices.Throttle null.
  throttle.FreeFailures = config.ThrottleAfter > 0 ? config.ThrottleAfter : 1;
  throttle.ByAddress = config.ThrottleAddresses;
  return throttle;
}

}  // namespace

TServer::TServer(const TServerConfig& config, TMethodRegistry& registry, std::shared_ptr<IUserDirectory> users,
                 TServerLog& log)
    : FConfig(config),
      FLog(log),
      FAuth(std::move(users), log),
      FThrottle(ThrottleConfig(config), FAuth.SharedLoginCounts()),
      FBudget(MaxBuffered(config), config.MaxReaders),
      FServices{registry, FAuth, log},
      FContexts(MakeContexts(config.Threads)),
      FIo(*FContexts.front()),
      FWorkers(config.Workers ? config.Workers : 8),
      FSignals(FIo, SIGINT, SIGTERM),
      FAcceptor(FIo),
      FManager(config.Limits),
      FTrimTimer(FIo) {
  if (!config.TlsCertFile.empty()) {
    FTls = MakeServerTlsContext(config.TlsCertFile, config.TlsKeyFile);
    FServices.ChannelBinding = ServerChannelBinding(*FTls);
  }
  FServices.AuthFailureDelay = config.AuthFailureDelay;
  FServices.LoginTimeout = config.LoginTimeout;
  FServices.CallbackTimeout = config.CallbackTimeout;
  FServices.FrameTimeout = config.FrameTimeout;
  FServices.MaxMessage = config.MaxMessage;
  // Sessions get pointers to members of this object, set before the first accept so that every
  // connection sees them filled in.
  FServices.Throttle = config.ThrottleAfter > 0 ? &FThrottle : nullptr;
  FServices.LargeFrames = &FLargeFrames;
  FServices.Metrics = &FMetrics;
  FServices.GoingAwayGrace = config.GoingAwayGrace;
  FMetrics.AddMethods(registry.Methods());
  FServices.Budget = &FBudget;
  const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(config.ListenAddress), config.Port);
  FAcceptor.open(endpoint.protocol());
  FAcceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
  FAcceptor.bind(endpoint);
  FAcceptor.listen(asio::socket_base::max_listen_connections);
  // Read back from the socket, because with port 0 the system picks the number.
  FPort = FAcceptor.local_endpoint().port();
  // Without a guard, run would return at once on a context that has no connection yet.
  for (auto& context : FContexts) FGuards.push_back(asio::make_work_guard(*context));
  FAddress = FAcceptor.local_endpoint().address().to_string();
  FServices.Instance = HostName() + ":" + std::to_string(FPort);
  WaitForSignal();
  DoAccept();
  TrimMemoryLater();
}

TServer::~TServer() {
  Stop();
  FWorkers.Join();
}

void TServer::DoAccept() {
  // Round robin: with four contexts the connections go to 0, 1, 2, 3 and then 0 again. The handler
  // below still runs on FIo, the acceptor's context, so FNextContext is not shared between
  // threads.
  asio::io_context& target = *FContexts[FNextContext++ % FContexts.size()];
  FAcceptor.async_accept(target, [this](asio::error_code ec, asio::ip::tcp::socket socket) {
    // Returning without another DoAccept ends the accept chain for good.
    if (FStopping || FDraining || !FAcceptor.is_open() || ec == asio::error::operation_aborted) return;
    if (!ec) {
      auto connection = std::make_shared<TConnection>(std::move(socket), FManager, FServices, FWorkers, FTls.get());
      const std::string refused = FManager.Start(connection, connection->Address());
      // An empty text means the manager took the connection; otherwise it is the reason, which is
      // logged and passed to Refuse.
      if (!refused.empty()) {
        FLog.WarnLimited("refused", "refused a connection from " + connection->Address() + ": " + refused);
        connection->Refuse(refused);
      }
      return DoAccept();
    }
    // Out of descriptors, say: wait a little instead of spinning on the same failure.
    FLog.WarnLimited("accept", "accept failed: " + ec.message());
    // The handler holds a copy of the pointer, which keeps the timer alive until it fires.
    auto timer = std::make_shared<asio::steady_timer>(FIo, std::chrono::milliseconds(100));
    timer->async_wait([this, timer](asio::error_code) {
      if (!FStopping) DoAccept();
    });
  });
}

// Connections that come and go (a flood, say) and large requests leave freed memory in the
// allocator's arenas; give it back to the system now and then, after either.
void TServer::TrimMemoryLater() {
  FTrimTimer.expires_after(std::chrono::seconds(2));
  FTrimTimer.async_wait([this](asio::error_code ec) {
    if (ec || FStopping) return;
    const size_t closed = FManager.Closed();
    const uint64_t large = FLargeFrames;
    // A large request's memory is freed when its call ends, which may be a while after
    // its frame came: keep trimming for half a minute after either.
    if (closed != FTrimmedAtClosed || large != FTrimmedAtLarge) {
      FTrimmedAtClosed = closed;
      FTrimmedAtLarge = large;
      // One round every 2 seconds makes 15 rounds last 30 seconds; new activity in that time
      // starts the count afresh.
      FTrimRounds = 15;
    }
    if (FTrimRounds > 0) {
      --FTrimRounds;
      ::malloc_trim(0);
    }
    TrimMemoryLater();
  });
}

// SIGTERM (a service manager's stop) drains; SIGINT (Ctrl+C), or a second SIGTERM, stops at once.
void TServer::WaitForSignal() {
  FSignals.async_wait([this](asio::error_code ec, int signal) {
    if (ec) return;
    // Drain sets FDraining before it returns, so the next SIGTERM fails this test and falls
    // through to Stop.
    if (signal == SIGTERM && !FDraining) {
      Drain();
      return WaitForSignal();
    }
    Stop();
  });
}

void TServer::Drain() {
  if (FStopping) return;
  // exchange lets exactly one caller start the drain, even when two threads call together; the
  // other one stops the server.
  if (FDraining.exchange(true)) return Stop();
  asio::post(FIo, [this] {
    // A Stop may have come between the post and this handler.
    if (FStopping) return;
    FMetrics.DrainStarted();
    FLog.Warn("draining: no new connections; the calls under way finish, then every session is told to go "
              "(at most " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(FConfig.DrainTimeout).count()) +
              " s; a second SIGTERM stops at once)");
    if (FOnDrain) FOnDrain();
    asio::error_code ec;
    FAcceptor.close(ec);
    FManager.DrainAll();
    WaitForDrain(std::chrono::steady_clock::now() + FConfig.DrainTimeout);
  });
}

// Looks at the session count every 50 ms until it is zero, the deadline has passed or a Stop has
// come from elsewhere.
void TServer::WaitForDrain(std::chrono::steady_clock::time_point deadline) {
  if (FStopping) return;
  if (FManager.Count() == 0) {
    FLog.Warn("drained: every session has ended");
    return Stop();
  }
  if (std::chrono::steady_clock::now() >= deadline) {
    FLog.Warn("drain time-out: closing the " + std::to_string(FManager.Count()) + " sessions left");
    return Stop();
  }
  auto timer = std::make_shared<asio::steady_timer>(FIo, std::chrono::milliseconds(50));
  timer->async_wait([this, timer, deadline](asio::error_code) { WaitForDrain(deadline); });
}

TServerGauges TServer::Gauges() {
  TServerGauges gauges;
  const size_t all = FManager.Count();
  // The two counts are read at different moments. If 3 sessions are counted and then 4 pending
  // ones, min gives 3 and the subtraction below 0, where 3 - 4 would wrap to a huge number.
  gauges.SessionsWaitingForLogin = std::min(all, FManager.PendingCount());
  gauges.SessionsLoggedIn = all - gauges.SessionsWaitingForLogin;
  gauges.WorkerQueue = FWorkers.Queued();
  gauges.Draining = Draining();
  return gauges;
}

void TServer::Heartbeat(std::chrono::milliseconds interval, std::function<void()> beat) {
  FBeatInterval = interval;
  FBeat = std::move(beat);
  FBeatTimer = std::make_unique<asio::steady_timer>(FIo);
  // The first beat runs right here on the caller's thread; the later ones come from the timer on
  // FIo.
  Beat();
}

void TServer::Beat() {
  FBeat();
  // The interval starts when the beat has returned, so a beat of 1 s with an interval of 5 s comes
  // every 6 s.
  FBeatTimer->expires_after(FBeatInterval);
  FBeatTimer->async_wait([this](asio::error_code ec) {
    if (!ec && !FStopping) Beat();
  });
}

void TServer::Run() {
  std::vector<std::thread> threads;
  threads.reserve(FContexts.size() - 1);
  // Starts at 1 because the calling thread runs context 0 itself, as FIo.
  for (size_t i = 1; i < FContexts.size(); ++i) threads.emplace_back([this, i] { FContexts[i]->run(); });
  FIo.run();
  for (auto& t : threads) t.join();
}

void TServer::Stop() {
  // Only the first call goes on; later ones, such as the destructor's after a finished Run, return
  // here.
  if (FStopping.exchange(true)) return;
  asio::post(FIo, [this] {
    asio::error_code ec;
    FAcceptor.close(ec);
    // Pending waits are cancelled so that their handlers see an error and do not start again.
    FSignals.cancel(ec);
    FTrimTimer.cancel();
    if (FBeatTimer) FBeatTimer->cancel();
    FManager.StopAll();
    // Connections end on their own threads; then the loops may end.
    WaitForConnections(std::chrono::steady_clock::now() + std::chrono::seconds(3));
  });
}

void TServer::WaitForConnections(std::chrono::steady_clock::time_point deadline) {
  // Checked every 20 ms for at most the 3 seconds Stop allows, so a connection that does not end
  // cannot hold up the shutdown.
  if (FManager.Count() == 0 || std::chrono::steady_clock::now() >= deadline) {
    for (auto& guard : FGuards) guard.reset();
    // Dropping the guards only lets idle loops end; stop also ends those with handlers still
    // waiting, and Run can then join its threads.
    for (auto& context : FContexts) context->stop();
    return;
  }
  auto timer = std::make_shared<asio::steady_timer>(FIo, std::chrono::milliseconds(20));
  timer->async_wait([this, timer, deadline](asio::error_code) { WaitForConnections(deadline); });
}

}  // namespace ds::server

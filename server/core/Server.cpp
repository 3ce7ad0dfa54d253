#include "server/core/Server.h"

#include "server/core/Connection.h"

namespace ds::server {

TServer::TServer(const TServerConfig& config, TMethodRegistry& registry, std::shared_ptr<IUserDirectory> users,
                 TServerLog& log)
    : FConfig(config),
      FLog(log),
      FAuth(std::move(users), log),
      FServices{registry, FAuth, log, config.AuthFailureDelay, config.LoginTimeout},
      FWorkers(config.Workers ? config.Workers : 8),
      FSignals(FIo, SIGINT, SIGTERM),
      FAcceptor(FIo) {
  const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(config.ListenAddress), config.Port);
  FAcceptor.open(endpoint.protocol());
  FAcceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
  FAcceptor.bind(endpoint);
  FAcceptor.listen(asio::socket_base::max_listen_connections);
  FPort = FAcceptor.local_endpoint().port();
  FAddress = FAcceptor.local_endpoint().address().to_string();
  FSignals.async_wait([this](asio::error_code ec, int) {
    if (!ec) Stop();
  });
  DoAccept();
}

TServer::~TServer() {
  Stop();
  FWorkers.join();
}

void TServer::DoAccept() {
  FAcceptor.async_accept(asio::make_strand(FIo), [this](asio::error_code ec, asio::ip::tcp::socket socket) {
    if (FStopping || !FAcceptor.is_open() || ec == asio::error::operation_aborted) return;
    if (!ec) {
      FManager.Start(std::make_shared<TConnection>(std::move(socket), FManager, FServices, FWorkers));
    } else {
      FLog.Warn("accept failed: " + ec.message());
    }
    DoAccept();
  });
}

void TServer::Run() {
  unsigned n = FConfig.Threads ? FConfig.Threads : std::max(2u, std::thread::hardware_concurrency());
  std::vector<std::thread> threads;
  threads.reserve(n - 1);
  for (unsigned i = 1; i < n; ++i) threads.emplace_back([this] { FIo.run(); });
  FIo.run();
  for (auto& t : threads) t.join();
}

void TServer::Stop() {
  if (FStopping.exchange(true)) return;
  asio::post(FIo, [this] {
    asio::error_code ec;
    FAcceptor.close(ec);
    FSignals.cancel(ec);
    FManager.StopAll();
    // Connections end on their own strands; then the loop may end.
    WaitForConnections(std::chrono::steady_clock::now() + std::chrono::seconds(3));
  });
}

void TServer::WaitForConnections(std::chrono::steady_clock::time_point deadline) {
  if (FManager.Count() == 0 || std::chrono::steady_clock::now() >= deadline) return FIo.stop();
  auto timer = std::make_shared<asio::steady_timer>(FIo, std::chrono::milliseconds(20));
  timer->async_wait([this, timer, deadline](asio::error_code) { WaitForConnections(deadline); });
}

}  // namespace ds::server

#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace ds::server {

/// The operator's HTTP endpoint (--http): GET /health and GET /metrics, on cpp-httplib.
/// Bounded like the wire: few connections at once (the rest wait in the kernel's backlog),
/// one request per connection, its head at most kMaxRequestBytes, all of it within
/// kRequestTime; it carries no secret and takes no input beyond the path.
class THttpEndpoint {
 public:
  /// The health verdict: 200 with "ok", or 503 with why not.
  struct THealth {
    bool Ok = true;
    std::string Why;
  };
  struct THandlers {
    std::function<THealth()> Health;
    /// The Prometheus text exposition.
    std::function<std::string()> Metrics;
  };
  static constexpr size_t kMaxRequestBytes = 8 * 1024;
  static constexpr int kRequestSeconds = 5;
  static constexpr size_t kThreads = 2;
  static constexpr size_t kQueued = 16;

  /// Binds address:port (port 0: a free one) and serves on threads of its own. Raises
  /// Exception when the address cannot be bound.
  THttpEndpoint(const std::string& address, uint16_t port, THandlers handlers);
  ~THttpEndpoint();
  THttpEndpoint(const THttpEndpoint&) = delete;
  THttpEndpoint& operator=(const THttpEndpoint&) = delete;
  /// The port bound.
  uint16_t Port() const { return FPort; }

 private:
  class TServer;
  std::unique_ptr<TServer> FServer;
  std::thread FThread;
  uint16_t FPort = 0;
};

/// Parses --http's value: "PORT" (on 127.0.0.1), "ADDR:PORT" or "[IPv6]:PORT". Raises
/// EConvertError for anything else.
std::pair<std::string, uint16_t> ParseHttpAddress(const std::string& value);

}  // namespace ds::server

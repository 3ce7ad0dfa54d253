#pragma once
// A bare loopback TCP socket for flood and stuck-client tests: any source address in
// 127.0.0.0/8, bytes in and out with bounded waits.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/wire/Frame.h"
#include "platform/wire/Messages.h"

namespace ds::test {

class TRawSocket {
 public:
  /// Connects to 127.0.0.1:port from source (e.g. "127.0.0.2"); raises std::runtime_error.
  TRawSocket(uint16_t port, const std::string& source = "127.0.0.1");
  ~TRawSocket();
  TRawSocket(const TRawSocket&) = delete;
  TRawSocket& operator=(const TRawSocket&) = delete;

  void SendBytes(const std::string& bytes);
  void Send(const wire::TMessage& message);
  /// The next message but keep-going ones; raises std::runtime_error when the connection ends or nothing came in time.
  wire::TMessage Receive(std::chrono::milliseconds limit = std::chrono::seconds(10));
  /// True once the server has closed the connection (reads and drops what comes before).
  bool WaitClosed(std::chrono::milliseconds limit);
  /// Logs in with SCRAM; from then on takes messages up to the server's limit.
  void Login(const std::string& user, const std::string& password);
  /// The local port (to find this connection in /proc/net/tcp).
  uint16_t LocalPort() const;
  int Handle() const { return FSocket; }

 private:
  wire::TMessage ReceiveAny(std::chrono::steady_clock::time_point deadline);
  int FSocket = -1;
  wire::TFrameDecoder FDecoder;
};

/// Of these sockets, how many the server has closed within limit (all are waited for
/// together; the wait ends early once enough have closed).
size_t CountClosed(const std::vector<std::unique_ptr<TRawSocket>>& sockets, std::chrono::milliseconds limit,
                   size_t enough = SIZE_MAX);

}  // namespace ds::test

#pragma once
// A raw, logged-in socket whose replies are never read: the client that stops reading.
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/wire/Frame.h"
#include "platform/wire/Messages.h"

namespace ds::test {

class TDeafClient {
 public:
  /// Connects to 127.0.0.1:port with a small receive window (so the replies pile up in the
  /// server, not in this kernel) and logs in.
  TDeafClient(uint16_t port, const std::string& user, const std::string& password);
  ~TDeafClient();
  TDeafClient(const TDeafClient&) = delete;
  TDeafClient& operator=(const TDeafClient&) = delete;

  void Send(const wire::TMessage& message);
  /// The next message; raises after a long wait or when the server closed.
  wire::TMessage Receive();
  /// Sends without reading; false once the server has dropped the connection. Raises when
  /// the server takes in nothing for the whole limit.
  bool SendBytes(const std::string& bytes, std::chrono::milliseconds limit);
  /// Sends frames, never reading, then sends them again whenever the server has not yet
  /// dropped the connection, until it has (true) or limit has passed (false).
  bool SendUntilDropped(const std::string& frames, std::chrono::milliseconds limit);

 private:
  int FSocket = -1;
  wire::TFrameDecoder FDecoder;
};

}  // namespace ds::test

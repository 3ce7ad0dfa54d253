#pragma once
#include <chrono>
#include <functional>
#include <string>

namespace ds::server {

/// What a session needs from its connection. Every call but RunBlocking's task happens on
/// the connection's strand (the one thread of its I/O context).
class ISessionOutput {
 public:
  virtual ~ISessionOutput() = default;
  /// Queues an encoded frame for sending.
  virtual void Send(std::string frame) = 0;
  /// Closes the connection once the queued frames are sent.
  virtual void CloseAfterSend() = 0;
  /// Runs task on the connection's strand (from any thread), also after the close.
  virtual void Post(std::function<void()> task) = 0;
  /// Runs task on a worker thread, keeping the connection alive until it ends.
  virtual void RunBlocking(std::function<void()> task) = 0;
  /// Runs task on the strand after a delay (dropped when the connection closes first).
  virtual void After(std::chrono::milliseconds delay, std::function<void()> task) = 0;
  /// The login has succeeded (the connection may now take full-sized frames).
  virtual void OnLoggedIn() {}
};

}  // namespace ds::server

#pragma once
// Lets another thread cut a connection attempt short: the connect, TLS handshake or login
// read it blocks in fails at once, as if the link had dropped.
#include <mutex>

namespace ds::wire {

/// Shared by the thread that connects and the one that may give up on it.
class TConnectCancel {
 public:
  /// Any thread: ends the attempt now; an attempt that has not begun yet fails at its start.
  void Cancel();
  /// True once Cancel has been called.
  bool Cancelled() const;
  /// The connecting thread: the socket the attempt waits on (-1 when it is closed again).
  /// A socket handed in after Cancel is shut down at once.
  void Watch(int socket);

 private:
  mutable std::mutex FMutex;
  int FSocket = -1;
  bool FCancelled = false;
};

}  // namespace ds::wire

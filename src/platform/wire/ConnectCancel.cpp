#include "platform/wire/ConnectCancel.h"

#include <sys/socket.h>

namespace ds::wire {

void TConnectCancel::Cancel() {
  std::lock_guard lock(FMutex);
  FCancelled = true;
  // Shutting down (not closing) keeps the descriptor the other thread holds valid; its
  // blocked call returns and it closes the socket itself.
  if (FSocket >= 0) ::shutdown(FSocket, SHUT_RDWR);
}

bool TConnectCancel::Cancelled() const {
  std::lock_guard lock(FMutex);
  return FCancelled;
}

void TConnectCancel::Watch(int socket) {
  std::lock_guard lock(FMutex);
  FSocket = socket;
  if (FCancelled && socket >= 0) ::shutdown(socket, SHUT_RDWR);
}

}  // namespace ds::wire

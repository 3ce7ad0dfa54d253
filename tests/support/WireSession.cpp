/*
 * Opens client connections to a server on loopback. ConnectAndLogin builds on ConnectRaw, so the
 * receive time-out is already set when the login waits for the server's answers.
 */
#include "WireSession.h"

namespace ds::test {

std::unique_ptr<wire::TClientTransport> ConnectRaw(uint16_t port) {
  auto transport = std::make_unique<wire::TClientTransport>();
  transport->Connect("127.0.0.1", port);
  transport->SetReceiveTimeout(std::chrono::seconds(30));
  return transport;
}

std::unique_ptr<wire::TClientTransport> ConnectAndLogin(uint16_t port, const std::string& user,
                                                        const std::string& password) {
  auto transport = ConnectRaw(port);
  wire::Authenticate(*transport, user, password);
  return transport;
}

}  // namespace ds::test

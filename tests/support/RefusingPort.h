#pragma once
// A loopback port that refuses connections: bound (so nobody else gets it while the test
// runs) but not listening. Never a fixed number, which something on the machine may use.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

namespace ds::test {

class TRefusingPort {
 public:
  TRefusingPort() {
    FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (FSocket < 0 || ::bind(FSocket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      if (FSocket >= 0) ::close(FSocket);
      throw std::runtime_error("Cannot reserve a loopback port");
    }
    FPort = ntohs(addr.sin_port);
  }
  ~TRefusingPort() { ::close(FSocket); }
  TRefusingPort(const TRefusingPort&) = delete;
  TRefusingPort& operator=(const TRefusingPort&) = delete;
  uint16_t Port() const { return FPort; }

 private:
  int FSocket = -1;
  uint16_t FPort = 0;
};

}  // namespace ds::test

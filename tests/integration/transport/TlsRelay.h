#pragma once
// A relay on 127.0.0.1 that terminates TLS with its own certificate and opens a TLS
// connection of its own to the server: what a man in the middle with a trusted
// certificate does.
#include <atomic>
#include <cstdint>
#include <string>
#include <optional>
#include <vector>

#include "TestThread.h"

namespace ds::test {

class TTlsTerminatingRelay {
 public:
  TTlsTerminatingRelay(uint16_t targetPort, const std::string& certFile, const std::string& keyFile);
  ~TTlsTerminatingRelay();
  TTlsTerminatingRelay(const TTlsTerminatingRelay&) = delete;
  TTlsTerminatingRelay& operator=(const TTlsTerminatingRelay&) = delete;

  uint16_t Port() const { return FPort; }
  /// Bytes of plain text passed on from clients to the server so far.
  int64_t ForwardedBytes() const { return FForwarded; }

 private:
  void AcceptLoop();
  void Serve(int client);

  uint16_t FTarget;
  std::string FCert, FKey;
  int FListen = -1;
  uint16_t FPort = 0;
  std::atomic<bool> FStopping{false};
  std::atomic<int64_t> FForwarded{0};
  std::vector<TTestThread> FThreads;
  std::optional<TTestThread> FAcceptThread;
};

}  // namespace ds::test

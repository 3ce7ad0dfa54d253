#pragma once
// A TCP relay on 127.0.0.1 for fault tests: forwards every connection to a target port,
// records what clients send, and can cut the links at once or after a number of bytes.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TestThread.h"

namespace ds::test {

class TLoopbackProxy {
 public:
  /// Listens on an ephemeral loopback port and forwards to 127.0.0.1:targetPort.
  explicit TLoopbackProxy(uint16_t targetPort);
  ~TLoopbackProxy();
  TLoopbackProxy(const TLoopbackProxy&) = delete;
  TLoopbackProxy& operator=(const TLoopbackProxy&) = delete;

  /// The port clients connect to.
  uint16_t Port() const { return FPort; }
  /// Later connections go to this port (a restarted server, say).
  void SetTarget(uint16_t targetPort) { FTarget = targetPort; }
  /// Cuts every open link once this many more client-to-server bytes have passed
  /// (bytes beyond the limit are not forwarded); -1 disarms.
  void CutAfterClientBytes(int64_t bytes);
  /// Cuts the link the server next sends anything on, before a byte of it reaches the
  /// client (a reply lost after the server acted on the request); false disarms.
  void CutOnServerBytes(bool armed) { FCutOnServer = armed; }
  /// Cuts every open link now.
  void CutAll();
  /// Every byte clients sent so far, over all connections.
  std::string ClientBytes() const;
  /// Every byte the server sent so far, over all connections.
  std::string ServerBytes() const;
  /// Number of connections accepted so far.
  int Accepted() const { return FAccepted; }

 private:
  struct TLink {
    int Client = -1;
    int Server = -1;
  };
  void AcceptLoop();
  void Pump(TLink link);

  int FListen = -1;
  uint16_t FPort = 0;
  std::atomic<uint16_t> FTarget;
  std::atomic<bool> FStopping{false};
  std::atomic<int64_t> FBudget{-1};
  std::atomic<bool> FCutOnServer{false};
  std::atomic<int> FAccepted{0};
  std::atomic<unsigned> FCutGeneration{0};
  mutable std::mutex FMutex;
  std::string FClientBytes;
  std::string FServerBytes;
  std::vector<TTestThread> FThreads;
  std::optional<TTestThread> FAcceptThread;
};

}  // namespace ds::test

#pragma once
// HAProxy in TCP mode in front of servers on loopback, as a test's own process run as a
// user without root rights; stopped at the end.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "ChildProcess.h"

namespace ds::test {

class THaproxyProcess {
 public:
  /// Balances new connections round-robin over the servers on these loopback ports,
  /// checking each every checkMs (a plain TCP connect) and leaving out the dead ones.
  explicit THaproxyProcess(const std::vector<uint16_t>& servers, int checkMs = 500);
  /// The same, each server checked with GET /health on its health port (healthPorts[i]
  /// for servers[i]) instead of a connect.
  THaproxyProcess(const std::vector<uint16_t>& servers, int checkMs, const std::vector<uint16_t>& healthPorts);
  ~THaproxyProcess();
  THaproxyProcess(const THaproxyProcess&) = delete;
  THaproxyProcess& operator=(const THaproxyProcess&) = delete;

  /// The one port clients connect to.
  uint16_t Port() const { return FPort; }
  /// What HAProxy wrote.
  std::string Output() const;
  /// Sends a line to HAProxy's admin socket ("disable server dsservers/s1"); returns the
  /// answer. Server i of the list is named s(i+1).
  std::string Command(const std::string& line) const;

 private:
  std::filesystem::path FFolder;
  uint16_t FPort = 0;
  std::unique_ptr<TChildProcess> FProcess;
};

}  // namespace ds::test

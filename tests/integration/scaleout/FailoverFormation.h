#pragma once
// A PostgreSQL store with automatic failover for a test: scripts/cluster-ha.sh runs the
// monitor and two nodes in a temporary folder, as a user without root rights, on free
// loopback ports; stopped and removed at the end.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "ChildProcess.h"

namespace ds::test {

class TFailoverFormation {
 public:
  /// Makes the formation and waits until its primary and standby are in sync; raises
  /// std::runtime_error with the script's log when that does not happen.
  TFailoverFormation();
  ~TFailoverFormation();
  TFailoverFormation(const TFailoverFormation&) = delete;
  TFailoverFormation& operator=(const TFailoverFormation&) = delete;

  /// The URI servers use: both nodes, read-write sessions only.
  const std::string& StoreUri() const { return FStoreUri; }
  /// The port of the node that takes writes now; 0 while none does.
  uint16_t PrimaryPort() const;
  /// Kills the primary node (its keeper and PostgreSQL) with SIGKILL; it starts again once
  /// the standby has taken over, and joins as the new standby.
  void KillPrimary() const;
  /// True when a primary and its standby are in sync (a switchover or failover can happen).
  bool InSync() const;
  /// A planned switchover to the standby; returns once it is done (raises when it fails).
  void Switchover() const;
  /// The script's output so far.
  std::string Log() const;

 private:
  /// Starts the script on ports from a random first one; true once the formation is in sync.
  bool Start();
  std::pair<int, std::string> Run(const std::string& command) const;
  std::filesystem::path FFolder;  // the script, its log, the formation's folder
  TRunAs FUser;
  std::unique_ptr<TChildProcess> FScript;
  std::string FStoreUri;
};

}  // namespace ds::test

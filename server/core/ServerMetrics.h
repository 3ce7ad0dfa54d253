#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server/core/ShardedCounter.h"

namespace ds::server {

struct TMethodInfo;

/// The figures of one server method: calls, failed calls and how long they took.
class TMethodFigures {
 public:
  /// Upper bounds of the duration buckets, in seconds (then +Inf).
  static constexpr std::array<double, 11> kBounds = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                     0.1,   0.25,   0.5,   1,    5};
  void CallDone(std::chrono::nanoseconds took, bool failed);

  std::atomic<uint64_t> Calls{0}, Errors{0};
  std::array<std::atomic<uint64_t>, kBounds.size()> Buckets{};  // not cumulative
  std::atomic<uint64_t> Nanos{0};
};

/// What the server is doing now, read when the figures are written.
struct TServerGauges {
  size_t SessionsLoggedIn = 0;
  size_t SessionsWaitingForLogin = 0;
  size_t WorkerQueue = 0;
  /// Connections to the store lent out now; negative: the store has no pool (an embedded file).
  long StoreConnectionsInUse = -1;
  bool Draining = false;
};

/// The server's counters, kept lock-free where the calls run, written in the Prometheus
/// text format (version 0.0.4) for /metrics.
class TServerMetrics {
 public:
  /// One set of figures per method; before serving (the set does not change afterwards).
  void AddMethods(const std::vector<const TMethodInfo*>& methods);
  /// The figures of a method added before; null for any other.
  TMethodFigures* For(const TMethodInfo* method) const;

  void LoginSucceeded() { ++FLoginsOk; }
  void LoginFailed() { ++FLoginsFailed; }
  /// A login whose verdict was held back because of earlier failures.
  void LoginThrottled() { ++FLoginsThrottled; }
  void ChangesApplied(uint64_t accepted, uint64_t refused) {
    FChangesAccepted += accepted;
    FChangesRefused += refused;
  }
  void BytesIn(uint64_t n) { FBytesIn.Add(n); }
  void BytesOut(uint64_t n) { FBytesOut.Add(n); }
  void DrainStarted() { ++FDrains; }

  /// Every figure as a Prometheus text exposition.
  std::string Render(const TServerGauges& gauges) const;

 private:
  std::map<const TMethodInfo*, std::unique_ptr<TMethodFigures>> FMethods;
  std::map<std::string, TMethodFigures*> FByName;  // the same, in the order they are written
  std::atomic<uint64_t> FLoginsOk{0}, FLoginsFailed{0}, FLoginsThrottled{0};
  std::atomic<uint64_t> FChangesAccepted{0}, FChangesRefused{0};
  std::atomic<uint64_t> FDrains{0};
  TShardedCounter FBytesIn, FBytesOut;
};

}  // namespace ds::server

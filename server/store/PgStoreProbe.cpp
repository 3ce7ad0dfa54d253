#include "server/store/PgStoreProbe.h"

namespace ds::server {
namespace {
constexpr auto kVerdictKept = std::chrono::seconds(1);
// A health check must answer within the balancer's check time-out.
constexpr const char* kProbeConnectSeconds = "2";
}  // namespace

bool TPgStoreProbe::Reachable() {
  std::lock_guard lock(FMutex);
  const auto now = std::chrono::steady_clock::now();
  if (FCheckedAt != std::chrono::steady_clock::time_point{} && now - FCheckedAt < kVerdictKept) return FReachable;
  try {
    if (!FConnection || FConnection->Broken()) FConnection = std::make_unique<TPgConnection>(FConnInfo, kProbeConnectSeconds);
    // A node that went back to recovery (a demoted primary) takes no writes: no primary is there.
    TPgResult result = FConnection->Exec("SELECT pg_is_in_recovery()");
    FReachable = std::string(PQgetvalue(result.get(), 0, 0)) == "f";
    if (!FReachable) FConnection.reset();
  } catch (const std::exception&) {
    FConnection.reset();
    FReachable = false;
  }
  FCheckedAt = std::chrono::steady_clock::now();
  return FReachable;
}

}  // namespace ds::server

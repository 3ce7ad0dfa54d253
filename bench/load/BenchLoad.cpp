// Load benchmark: many concurrent clients against one real dsserver on loopback, a fixed
// number of rounds each. Prints calls per second, failures and the server's memory before
// and after; exits non-zero on any failure or when the memory grew beyond the bound.
//   bench_load [--clients N] [--rounds N] [--max-growth-mib N]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "LoadRun.h"

int main(int argc, char** argv) {
  ds::test::TLoadOptions options;
  options.Rounds = 20;
  options.UserPerClient = true;
  long maxGrowthMiB = 64;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const long value = std::strtol(argv[i + 1], nullptr, 10);
    if (name == "--clients" && value > 0 && value <= 1000) options.Clients = static_cast<int>(value);
    else if (name == "--rounds" && value > 0 && value <= 1000) options.Rounds = static_cast<int>(value);
    else if (name == "--max-growth-mib" && value > 0) maxGrowthMiB = value;
    else {
      std::fprintf(stderr, "usage: bench_load [--clients 1..1000] [--rounds 1..1000] [--max-growth-mib N]\n");
      return 2;
    }
  }
  // Baseline in the same run: one client alone, the same work per client.
  const ds::test::TLoadResult one = ds::test::RunLoad(ds::test::TLoadOptions{1, options.Rounds, true});
  const ds::test::TLoadResult r = ds::test::RunLoad(options);
  const long growthKiB = static_cast<long>(r.RssAfterKiB - r.RssBeforeKiB);
  std::printf("clients %d x rounds %d: %lld calls in %.2f s = %.0f calls/s; failures %lld\n", options.Clients,
              options.Rounds, static_cast<long long>(r.Calls), r.Seconds, r.Calls / r.Seconds,
              static_cast<long long>(r.Failures));
  std::printf("one client alone: %.0f calls/s; %d clients reach %.2f x that\n", one.Calls / one.Seconds,
              options.Clients, (r.Calls / r.Seconds) / (one.Calls / one.Seconds));
  std::printf("server VmRSS before %lld KiB, after %lld KiB (growth %ld KiB, bound %ld MiB)\n",
              static_cast<long long>(r.RssBeforeKiB), static_cast<long long>(r.RssAfterKiB), growthKiB,
              maxGrowthMiB);
  std::printf("RESULT load_%d_clients_vs_one %.3f info 0\n", options.Clients,
              (r.Calls / r.Seconds) / (one.Calls / one.Seconds));
  if (r.Failures > 0) std::printf("first failure: %s\n", r.FirstFailure.c_str());
  const bool memoryOk = r.RssBeforeKiB > 0 && r.RssAfterKiB > 0 && growthKiB <= maxGrowthMiB * 1024;
  return r.Failures == 0 && one.Failures == 0 && memoryOk ? 0 : 1;
}

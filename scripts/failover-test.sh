#!/usr/bin/env bash
# The failover test: clients applying and reading through two servers on a store that fails
# over, the primary killed, then a switchover; prints the figures (how long the failover
# took, calls failed, changes lost). The smaller version runs with the other tests.
#   DS_FAILOVER_FULL=0 scripts/failover-test.sh   the smaller version (4 clients, 1 s of load)
#   DS_FAILOVER_RUNS=N                            run it N times (default 1), stop at the first failure
#   DS_FAILOVER_NODES=3                           a formation with two standbys
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target integration_failover_tests dsserver
for _ in $(seq "${DS_FAILOVER_RUNS:-1}"); do
  DS_FAILOVER_FULL=${DS_FAILOVER_FULL:-1} build/default/tests/integration/scaleout/integration_failover_tests
done

#!/usr/bin/env bash
# The larger failover test: ten clients applying and reading through two servers on a
# store that fails over, the primary killed, then a switchover; prints the figures (how
# long the failover took, calls failed, changes lost). The test command runs a smaller one.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target integration_failover_tests dsserver
DS_FAILOVER_FULL=1 build/default/tests/integration/scaleout/integration_failover_tests

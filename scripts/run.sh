#!/usr/bin/env bash
# Sets up, builds, starts a local dsserver on its embedded store and starts dsclient.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
echo "run: the server and the desktop client are not built yet; only the libraries and tests are."

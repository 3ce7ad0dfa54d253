#!/usr/bin/env bash
# Builds the Debian packages dsclient, dsserver and dscli (a release build without tests)
# into build/package/packages/ and prints their paths.
#   DS_PACKAGE_BUILD   the build folder (default build/package)
#   DS_JOBS            parallel build jobs (default: the number of cores)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh >/dev/null
build=${DS_PACKAGE_BUILD:-build/package}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DDS_BUILD_TESTS=OFF -DDS_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "${DS_JOBS:-$(nproc)}"
rm -rf "$build/packages"
(cd "$build" && cpack --config CPackConfig.cmake >/dev/null)
ls "$PWD/$build"/packages/*.deb

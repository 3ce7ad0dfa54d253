#!/usr/bin/env bash
# Builds the Debian packages dsclient, dsserver and dscli (a release build without tests)
# into build/package/packages/ and prints their paths on standard output (the rest of
# what it says goes to standard error).
#   DS_PACKAGE_BUILD   the build folder (default build/package)
#   DS_JOBS            parallel build jobs (default: the number of cores)
#   DS_PACKAGE_MAINTAINER  "Name <address>" of whoever builds them (kept in the build folder)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh >&2
build=${DS_PACKAGE_BUILD:-build/package}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DDS_BUILD_TESTS=OFF -DDS_BUILD_BENCH=OFF ${DS_PACKAGE_MAINTAINER:+"-DDS_PACKAGE_MAINTAINER=$DS_PACKAGE_MAINTAINER"} >&2
cmake --build "$build" -j "${DS_JOBS:-$(nproc)}" >&2
rm -rf "$build/packages"
(cd "$build" && cpack --config CPackConfig.cmake) >&2
ls "$PWD/$build"/packages/*.deb

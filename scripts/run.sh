#!/usr/bin/env bash
# Sets up and builds, starts a local dsserver on its embedded store, then starts dsclient.
#
#   DS_DATA_DIR          where the store and backups live (default ~/.local/share/dsclient-demo)
#   DS_PASSWORD_FILE     a file holding the password of user "user" for the first start
#                        (otherwise the script asks for one on the terminal)
#   DS_PORT              the port (default 211, see below)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target dsserver dsclient dscli

bin=build/default
data=${DS_DATA_DIR:-$HOME/.local/share/dsclient-demo}
mkdir -p "$data/backups"
db=$data/store.db

./scripts/first-user.sh "$bin/server/dsserver" "$data" --db "$db"

# Port 211 is below 1024: root may bind it; anyone else needs the bind capability on the
# binary (granted with sudo when possible), else the server falls back to port 2211.
port=${DS_PORT:-211}
if [ "$port" -lt 1024 ] && [ "$(id -u)" != 0 ]; then
  if ! { command -v setcap >/dev/null || sudo apt-get install -y -qq libcap2-bin >/dev/null; } ||
     ! sudo setcap cap_net_bind_service=+ep "$bin/server/dsserver" 2>/dev/null; then
    port=2211
    echo "run: cannot grant dsserver the right to bind port 211; using port $port instead."
    echo "run: type $port into the login dialog's \"Data Server Port\" box."
  fi
fi

"$bin/server/dsserver" --db "$db" --port "$port" --backup-dir "$data/backups" &
server_pid=$!
trap 'kill $server_pid 2>/dev/null; wait $server_pid 2>/dev/null' EXIT
sleep 0.5
kill -0 $server_pid 2>/dev/null || { echo "run: dsserver did not start" >&2; exit 1; }

echo "run: dsserver listens on localhost:$port. Log in as \"user\" with the password you chose,"
echo "run: server \"localhost\", port $port."
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display; starting the client under xvfb-run (nothing will be visible)."
  xvfb-run -a "$bin/src/shell/dsclient"
else
  "$bin/src/shell/dsclient"
fi

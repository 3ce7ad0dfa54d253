#!/usr/bin/env bash
# A local cluster in one command: a PostgreSQL server (a data folder of its own, run as an
# unprivileged user, on loopback only), N dsserver instances on it (default 3) and HAProxy in
# front of them, checking each server's /health. With --ha the store is a formation that
# survives the loss of a database server (scripts/cluster-ha.sh: a monitor, a primary and its
# standby). See usage() below, or scripts/cluster.sh --help.
set -euo pipefail
# A script started in the background (cmd &) inherits SIGINT ignored, and bash cannot trap a
# signal ignored at its start: start again with SIGINT at its default, so the trap holds.
if [ -z "${DS_CLUSTER_SIGNALS:-}" ]; then
  export DS_CLUSTER_SIGNALS=1
  exec env --default-signal=INT "$0" "$@"
fi
cd "$(dirname "$0")/.."

usage() {
  cat <<'EOF'
usage: scripts/cluster.sh [--ha] [--threads T] [N]   run PostgreSQL, N dsserver (1 to 32, default 3)
                                                     and HAProxy on loopback until stopped
       scripts/cluster.sh restart                    restart every dsserver of the running cluster in
                                                     turn (out of the balancer, drain, start, healthy, in)
       scripts/cluster.sh stop                       stop the running cluster
       scripts/cluster.sh --help

It stops on Ctrl+C, SIGINT or SIGTERM alike. Run in the background (scripts/cluster.sh &), stop
it with "scripts/cluster.sh stop" or "kill PID" (its PID is in $DS_CLUSTER_DIR/run/cluster.pid).
A dsserver that ends is started again after a pause (1 s, doubling up to 30 s, back to 1 s after
a minute of running); one that drained (SIGTERM) at once; HAProxy a second after it ended.
PostgreSQL ending stops everything.

  --threads T        worker threads of each dsserver (default 8); PostgreSQL's max_connections is
                     sized for N servers of T threads
  DS_CLUSTER_DIR     the data folder (default ~/.local/share/dsclient-cluster; as root
                     /var/lib/dsclient-cluster, which the unprivileged user can reach)
  DS_CLUSTER_PORT    the port clients connect to (default 211 as root, 2211 otherwise)
  DS_PASSWORD_FILE   the password of the user "user" for the first start (else asked for)
  DS_CLUSTER_BUILD   "no": use the binaries already built (in build/default, or DS_CLUSTER_BIN)
EOF
}

if [ "$(id -u)" = 0 ]; then
  # PostgreSQL refuses to run as root; it runs as this account, HAProxy drops to it too.
  if id -u postgres >/dev/null 2>&1; then runas=postgres; else runas=nobody; fi
  data=${DS_CLUSTER_DIR:-/var/lib/dsclient-cluster}
  port=${DS_CLUSTER_PORT:-211}
else
  runas=$(id -un)
  data=${DS_CLUSTER_DIR:-$HOME/.local/share/dsclient-cluster}
  port=${DS_CLUSTER_PORT:-2211}
fi
run=$data/run
say() { echo "cluster: $*"; }
fail() { echo "cluster: $*" >&2; exit 1; }
in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
# True when the server's /health answers 200 (bash's own TCP, no other tool).
healthy() {
  local status
  status=$(timeout 5 bash -c 'exec 3<>"/dev/tcp/127.0.0.1/$1" && printf "GET /health HTTP/1.0\r\n\r\n" >&3 && head -c 12 <&3' _ "$1" 2>/dev/null) || return 1
  [ "${status#HTTP/1.? }" != "$status" ] && [ "${status: -3}" = 200 ]
}
balancer() { printf '%s\n' "$1" | socat - "UNIX-CONNECT:$run/haproxy.sock" >/dev/null; }

cluster_running() { [ -s "$run/cluster.pid" ] && kill -0 "$(cat "$run/cluster.pid")" 2>/dev/null; }

# Each server in turn: out of the balancer, drained, started again, healthy, back in.
rolling_restart() {
  cluster_running || fail "no cluster runs in $data"
  # shellcheck disable=SC1091
  . "$run/cluster.env"
  local i old started
  for i in $(seq "$servers"); do
    old=$(cat "$run/server$i.pid")
    say "dsserver $i: out of the balancer, draining (pid $old)"
    balancer "disable server dsservers/s$i"
    kill -TERM "$old" 2>/dev/null || true
    started=$(date +%s)
    while kill -0 "$old" 2>/dev/null || [ "$(cat "$run/server$i.pid")" = "$old" ] || ! healthy "${http_ports[i]}"; do
      [ $(($(date +%s) - started)) -lt $((drain_timeout + 60)) ] || { balancer "enable server dsservers/s$i"; fail "dsserver $i did not come back; see $data/server$i.log"; }
      sleep 0.2
    done
    balancer "enable server dsservers/s$i"
    say "dsserver $i: back in the balancer (pid $(cat "$run/server$i.pid"), $(($(date +%s) - started)) s)"
  done
  say "every dsserver restarted"
}

ha=0
threads=8
case "${1:-}" in
  --help | -h) usage; exit 0 ;;
  restart) rolling_restart; exit 0 ;;
  stop)
    cluster_running || fail "no cluster runs in $data"
    kill -TERM "$(cat "$run/cluster.pid")"
    exit 0 ;;
esac
while [ $# -gt 0 ]; do
  case "$1" in
    --ha) ha=1 ;;
    --threads) shift; threads=${1:-} ;;
    -*) usage >&2; exit 2 ;;
    *) break ;;
  esac
  shift
done
n=${1:-3}
if ! [[ "$n" =~ ^[0-9]+$ ]] || [ "$n" -lt 1 ] || [ "$n" -gt 32 ] || ! [[ "$threads" =~ ^[0-9]+$ ]] ||
   [ "$threads" -lt 1 ] || [ "$threads" -gt 256 ]; then
  usage >&2
  exit 2
fi
cluster_running && fail "a cluster runs already in $data (pid $(cat "$run/cluster.pid")); scripts/cluster.sh stop"
if [ "${DS_CLUSTER_BUILD:-}" != no ]; then
  ./scripts/setup.sh
  cmake --preset default >/dev/null
  cmake --build --preset default -j "$(nproc)" --target dsserver dsclient dscli
fi
bin=${DS_CLUSTER_BIN:-$PWD/build/default}
pgbin=/usr/lib/postgresql/15/bin
drain_timeout=30
# Each server keeps a connection per worker thread, one for a backup and one for its health
# check; room besides for psql and the like.
max_connections=$((n * (threads + 2) + 20))

runas_group=$(id -gn "$runas")
as_user() {
  if [ "$(id -u)" = 0 ]; then setpriv --reuid="$runas" --regid="$runas_group" --clear-groups -- "$@"; else "$@"; fi
}

mkdir -p "$data/backups" "$run"
rm -f "$run"/server*.pid "$run/stopping"
echo $$ > "$run/cluster.pid"
pgdata=$data/pgdata
pgpass=$data/pgpass

if [ "$ha" = 1 ]; then
  mkdir -p "$data/ha"
  [ "$(id -u)" = 0 ] && chown "$runas:$runas_group" "$data/ha"
elif [ ! -s "$pgdata/PG_VERSION" ]; then
  say "making the PostgreSQL cluster in $pgdata (as $runas)"
  mkdir -p "$pgdata"
  [ "$(id -u)" = 0 ] && chown "$runas:$runas_group" "$pgdata"
  chmod 700 "$pgdata"
  as_user test -w "$pgdata" || fail "$runas cannot write $pgdata; set DS_CLUSTER_DIR"
  (umask 077; head -c 24 /dev/urandom | base64 | tr -d '/+=' > "$run/initdb-password")
  [ "$(id -u)" = 0 ] && chown "$runas" "$run/initdb-password"
  as_user "$pgbin/initdb" -D "$pgdata" -U dsserver --pwfile="$run/initdb-password" \
    --auth=scram-sha-256 -E UTF8 --locale=C --no-instructions >"$data/initdb.log" 2>&1 ||
    { cat "$data/initdb.log" >&2; exit 1; }
  # The servers read the database password from this file, never from an argument.
  (umask 077; printf '*:*:*:dsserver:%s\n' "$(cat "$run/initdb-password")" > "$pgpass")
  rm -f "$run/initdb-password"
fi

if [ "$ha" = 0 ] && [ ! -s "$data/pg-port" ]; then
  pgport=54329
  while in_use "$pgport"; do pgport=$((pgport + 1)); done
  echo "$pgport" > "$data/pg-port"
fi
[ "$ha" = 1 ] || pgport=$(cat "$data/pg-port")
in_use "$port" && fail "port $port is taken; set DS_CLUSTER_PORT"

# Every server keeps its client and health ports across restarts: the balancer names them.
ports=() http_ports=()
# Below the kernel's range of ephemeral ports, which any connection may take meanwhile.
next_port=$((port + 100))
[ "$next_port" -lt 32000 ] || next_port=21000
free_port() {
  while in_use "$next_port"; do next_port=$((next_port + 1)); done
  next_port=$((next_port + 1))
}
for i in $(seq "$n"); do
  free_port
  ports[i]=$((next_port - 1))
  free_port
  http_ports[i]=$((next_port - 1))
done

supervisors=()
balancer_pid=""
stop_all() {
  trap - EXIT INT TERM
  say "stopping"
  : > "$run/stopping"
  [ -n "$balancer_pid" ] && kill -TERM "$balancer_pid" 2>/dev/null
  local f pid servers=()
  for f in "$run"/server*.pid; do [ -s "$f" ] && servers+=("$(cat "$f")"); done
  for pid in "${servers[@]}"; do kill -INT "$pid" 2>/dev/null || true; done
  for _ in $(seq 100); do
    local alive=0
    for pid in "${servers[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
    [ "$alive" = 0 ] && break
    sleep 0.1
  done
  # A supervisor may be sleeping before a start that will not come.
  for pid in "${supervisors[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${supervisors[@]}" $balancer_pid; do wait "$pid" 2>/dev/null || true; done
  if [ -n "${pg_pid:-}" ]; then
    kill -INT "$pg_pid" 2>/dev/null || true  # a fast shutdown
    wait "$pg_pid" 2>/dev/null || true
  fi
  rm -f "$run/cluster.pid" "$run"/server*.pid
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

: >>"$data/postgres.log"
# Each in a session of its own: Ctrl+C reaches this script only, which stops them in order.
setsid_as_user() {
  if [ "$(id -u)" = 0 ]; then exec setsid setpriv --reuid="$runas" --regid="$runas_group" --clear-groups -- "$@"; fi
  exec setsid "$@"
}
if [ "$ha" = 1 ]; then
  # The formation's script stops its nodes on SIGINT, as PostgreSQL does.
  DS_CLUSTER_MAX_CONNECTIONS=$max_connections setsid_as_user ./scripts/cluster-ha.sh run "$data/ha" >>"$data/ha.log" 2>&1 &
  pg_pid=$!
  for _ in $(seq 1800); do
    [ -s "$data/ha/store-uri" ] && break
    kill -0 "$pg_pid" 2>/dev/null || { tail -20 "$data/ha.log" >&2; exit 1; }
    sleep 0.1
  done
  [ -s "$data/ha/store-uri" ] || fail "the formation did not start; see $data/ha.log"
  store=$(cat "$data/ha/store-uri")
  store_home=$data/ha
else
  setsid_as_user "$pgbin/postgres" -D "$pgdata" -p "$pgport" -c listen_addresses=127.0.0.1 \
    -c unix_socket_directories= -c max_connections="$max_connections" >>"$data/postgres.log" 2>&1 &
  pg_pid=$!
  for _ in $(seq 300); do
    "$pgbin/pg_isready" -q -h 127.0.0.1 -p "$pgport" && break
    kill -0 "$pg_pid" 2>/dev/null || { tail -20 "$data/postgres.log" >&2; exit 1; }
    sleep 0.1
  done
  "$pgbin/pg_isready" -q -h 127.0.0.1 -p "$pgport" || fail "PostgreSQL did not start"

  admin="postgresql://dsserver@127.0.0.1:$pgport/postgres?passfile=$pgpass"
  if [ -z "$("$pgbin/psql" "$admin" -tAc "SELECT 1 FROM pg_database WHERE datname = 'dsclient'")" ]; then
    "$pgbin/psql" "$admin" -qc "CREATE DATABASE dsclient" >/dev/null
  fi
  store="postgresql://dsserver@127.0.0.1:$pgport/dsclient?passfile=$pgpass"
  store_home=$data
fi

./scripts/first-user.sh "$bin/server/dsserver" "$store_home" --store "$store"

# Runs dsserver i until the cluster stops: one that drained (status 0) starts again at once,
# any other end after a pause that doubles while it keeps failing.
supervise() {
  local i=$1 delay=1 pid status started how
  while [ ! -e "$run/stopping" ]; do
    started=$(date +%s)
    # Behind HAProxy every client has its address: only user names are throttled.
    setsid "$bin/server/dsserver" --store "$store" --port "${ports[i]}" --http "127.0.0.1:${http_ports[i]}" \
      --threads "$threads" --drain-timeout "$drain_timeout" --backup-dir "$data/backups" \
      --throttle-addresses no >>"$data/server$i.log" 2>&1 &
    pid=$!
    echo "$pid" > "$run/server$i.pid"
    status=0
    wait "$pid" 2>/dev/null || status=$?
    [ -e "$run/stopping" ] && return 0
    if [ "$status" = 0 ]; then
      say "dsserver $i drained and ended; starting it again"
      delay=1
      continue
    fi
    [ $(($(date +%s) - started)) -ge 60 ] && delay=1
    if [ "$status" -gt 128 ]; then how="was killed by signal $((status - 128))"; else how="ended with status $status"; fi
    say "dsserver $i $how (see $data/server$i.log); starting it again in $delay s"
    sleep "$delay" &
    wait $! || true
    delay=$((delay * 2 > 30 ? 30 : delay * 2))
  done
}
for i in $(seq "$n"); do
  supervise "$i" &
  supervisors+=($!)
done
servers=""
for i in $(seq "$n"); do
  for _ in $(seq 300); do healthy "${http_ports[i]}" && break; sleep 0.1; done
  healthy "${http_ports[i]}" || { tail -5 "$data/server$i.log" >&2; fail "dsserver $i did not start"; }
  servers+="  server s$i 127.0.0.1:${ports[i]} check port ${http_ports[i]}"$'\n'
done
{
  echo "servers=$n"
  echo "drain_timeout=$drain_timeout"
  echo "http_ports=(0 ${http_ports[*]})"
} > "$run/cluster.env"

# Each server's /health: a server that drains or lost its store gets no new clients.
{
  echo "global"
  echo "  maxconn 4096"
  echo "  stats socket $run/haproxy.sock mode 600 level admin"
  if [ "$(id -u)" = 0 ]; then echo "  user $runas"; echo "  group $runas_group"; fi
  echo "defaults"
  echo "  mode tcp"
  echo "  timeout connect 5s"
  echo "  timeout client 8h"
  echo "  timeout server 8h"
  echo "  timeout check 5s"
  echo "  retries 2"
  echo "  option redispatch"
  echo "frontend dsclients"
  echo "  bind 127.0.0.1:$port"
  echo "  default_backend dsservers"
  echo "backend dsservers"
  echo "  balance leastconn"
  echo "  option httpchk GET /health"
  echo "  http-check expect status 200"
  echo "  default-server inter 1s fall 2 rise 2"
  printf '%s' "$servers"
} > "$run/haproxy.cfg"
rm -f "$run/haproxy.sock"
haproxy -c -q -f "$run/haproxy.cfg"
# A balancer that ends (killed, or restarted by an operator) is started again a second later,
# as a service manager would: clients meanwhile see a broken link, never a stopped cluster.
# Its process id is in run/haproxy.pid.
(
  trap 'kill -TERM "$child" 2>/dev/null; wait "$child" 2>/dev/null; exit 0' TERM
  while :; do
    haproxy -db -f "$run/haproxy.cfg" >>"$data/haproxy.log" 2>&1 &
    child=$!
    echo "$child" > "$run/haproxy.pid"
    wait "$child" 2>/dev/null || true
    echo "cluster: HAProxy ended; starting it again" | tee -a "$data/haproxy.log"
    sleep 1
  done
) &
balancer_pid=$!
for _ in $(seq 100); do in_use "$port" && break; sleep 0.1; done
in_use "$port" || { tail -5 "$data/haproxy.log" >&2; fail "HAProxy did not start"; }

if [ "$ha" = 1 ]; then
  say "a PostgreSQL primary and its standby (logs in $data/ha), $n dsserver instances behind HAProxy"
  say "the nodes: ./scripts/cluster-ha.sh state $data/ha; kill the primary: ./scripts/cluster-ha.sh kill-primary $data/ha"
  [ "$(id -u)" = 0 ] && say "(run those two as $runas, e.g. with runuser -u $runas --)"
else
  say "PostgreSQL on 127.0.0.1:$pgport (max_connections $max_connections), $n dsserver instances behind HAProxy (logs in $data)"
fi
for i in $(seq "$n"); do say "dsserver $i: port ${ports[i]}, http://127.0.0.1:${http_ports[i]}/health and /metrics, pid in $run/server$i.pid"; done
say "log in as \"user\" with Data Server \"localhost\" and Data Server Port $port"
say "for example: $bin/src/shell/dsclient   or   $bin/cli/dscli --port $port --user user call TDSServerMethods.GetServerDateTime"
say "add a read-only user: $bin/server/dsserver useradd --store '$store' --user NAME --role reader"
say "the audit trail:      $bin/server/dsserver audit --store '$store'"
say "rolling restart: scripts/cluster.sh restart; stop: Ctrl+C, or scripts/cluster.sh stop (pid $$)"
# Until a signal, or until PostgreSQL (or the balancer's keeper) ends by itself.
wait -n "$pg_pid" "$balancer_pid" || true
if ! kill -0 "$pg_pid" 2>/dev/null; then
  say "PostgreSQL ended by itself (see $data/postgres.log); stopping everything"
else
  say "the keeper of HAProxy ended by itself (see $data/haproxy.log); stopping everything"
fi
exit 1

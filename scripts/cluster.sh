#!/usr/bin/env bash
# A local cluster in one command: a PostgreSQL server (a data folder of its own, run as an
# unprivileged user, on loopback only), N dsserver instances on it (default 3) and HAProxy in
# TCP mode in front of them. Prints the host and port to type into the login dialog; Ctrl+C
# stops everything it started. With --ha the store is a formation that survives the loss of
# a database server (scripts/cluster-ha.sh: a monitor, a primary and its standby).
#
#   scripts/cluster.sh [--ha] [N]
#   DS_CLUSTER_DIR     the data folder (default ~/.local/share/dsclient-cluster; as root
#                      /var/lib/dsclient-cluster, which the unprivileged user can reach)
#   DS_CLUSTER_PORT    the port clients connect to (default 211 as root, 2211 otherwise)
#   DS_PASSWORD_FILE   the password of the user "user" for the first start (else asked for)
set -euo pipefail
cd "$(dirname "$0")/.."
ha=0
if [ "${1:-}" = --ha ]; then ha=1; shift; fi
n=${1:-3}
if ! [[ "$n" =~ ^[0-9]+$ ]] || [ "$n" -lt 1 ] || [ "$n" -gt 32 ]; then
  echo "usage: scripts/cluster.sh [--ha] [number of servers, 1 to 32]" >&2
  exit 2
fi
./scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target dsserver dsclient dscli
bin=$PWD/build/default
pgbin=/usr/lib/postgresql/15/bin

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
runas_group=$(id -gn "$runas")
as_user() {
  if [ "$(id -u)" = 0 ]; then setpriv --reuid="$runas" --regid="$runas_group" --clear-groups -- "$@"; else "$@"; fi
}
say() { echo "cluster: $*"; }
in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

mkdir -p "$data/backups" "$data/run"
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
  as_user test -w "$pgdata" || { echo "cluster: $runas cannot write $pgdata; set DS_CLUSTER_DIR" >&2; exit 1; }
  (umask 077; head -c 24 /dev/urandom | base64 | tr -d '/+=' > "$data/run/initdb-password")
  [ "$(id -u)" = 0 ] && chown "$runas" "$data/run/initdb-password"
  as_user "$pgbin/initdb" -D "$pgdata" -U dsserver --pwfile="$data/run/initdb-password" \
    --auth=scram-sha-256 -E UTF8 --locale=C --no-instructions >"$data/initdb.log" 2>&1 ||
    { cat "$data/initdb.log" >&2; exit 1; }
  # The servers read the database password from this file, never from an argument.
  (umask 077; printf '*:*:*:dsserver:%s\n' "$(cat "$data/run/initdb-password")" > "$pgpass")
  rm -f "$data/run/initdb-password"
fi

if [ "$ha" = 0 ] && [ ! -s "$data/pg-port" ]; then
  pgport=54329
  while in_use "$pgport"; do pgport=$((pgport + 1)); done
  echo "$pgport" > "$data/pg-port"
fi
[ "$ha" = 1 ] || pgport=$(cat "$data/pg-port")
in_use "$port" && { echo "cluster: port $port is taken; set DS_CLUSTER_PORT" >&2; exit 1; }

pids=()
stop_all() {
  trap - EXIT INT TERM
  say "stopping"
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill -TERM "${pids[i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ -n "${pg_pid:-}" ]; then
    kill -INT "$pg_pid" 2>/dev/null || true  # a fast shutdown
    wait "$pg_pid" 2>/dev/null || true
  fi
}
trap stop_all EXIT
trap 'exit 130' INT TERM

: >>"$data/postgres.log"
# Each in a session of its own: Ctrl+C reaches this script only, which stops them in order.
setsid_as_user() {
  if [ "$(id -u)" = 0 ]; then exec setsid setpriv --reuid="$runas" --regid="$runas_group" --clear-groups -- "$@"; fi
  exec setsid "$@"
}
if [ "$ha" = 1 ]; then
  # The formation's script stops its nodes on SIGINT, as PostgreSQL does.
  setsid_as_user ./scripts/cluster-ha.sh run "$data/ha" >>"$data/ha.log" 2>&1 &
  pg_pid=$!
  for _ in $(seq 1800); do
    [ -s "$data/ha/store-uri" ] && break
    kill -0 "$pg_pid" 2>/dev/null || { tail -20 "$data/ha.log" >&2; exit 1; }
    sleep 0.1
  done
  [ -s "$data/ha/store-uri" ] || { echo "cluster: the formation did not start; see $data/ha.log" >&2; exit 1; }
  store=$(cat "$data/ha/store-uri")
  store_home=$data/ha
else
  setsid_as_user "$pgbin/postgres" -D "$pgdata" -p "$pgport" -c listen_addresses=127.0.0.1 \
    -c unix_socket_directories= >>"$data/postgres.log" 2>&1 &
  pg_pid=$!
  for _ in $(seq 300); do
    "$pgbin/pg_isready" -q -h 127.0.0.1 -p "$pgport" && break
    kill -0 "$pg_pid" 2>/dev/null || { tail -20 "$data/postgres.log" >&2; exit 1; }
    sleep 0.1
  done
  "$pgbin/pg_isready" -q -h 127.0.0.1 -p "$pgport" || { echo "cluster: PostgreSQL did not start" >&2; exit 1; }

  admin="postgresql://dsserver@127.0.0.1:$pgport/postgres?passfile=$pgpass"
  if [ -z "$("$pgbin/psql" "$admin" -tAc "SELECT 1 FROM pg_database WHERE datname = 'dsclient'")" ]; then
    "$pgbin/psql" "$admin" -qc "CREATE DATABASE dsclient" >/dev/null
  fi
  store="postgresql://dsserver@127.0.0.1:$pgport/dsclient?passfile=$pgpass"
  store_home=$data
fi

./scripts/first-user.sh "$bin/server/dsserver" "$store_home" --store "$store"

servers=""
for i in $(seq "$n"); do
  rm -f "$data/run/server$i.port"
  # Behind HAProxy every client has its address: only user names are throttled.
  setsid "$bin/server/dsserver" --store "$store" --port 0 --port-file "$data/run/server$i.port" \
    --backup-dir "$data/backups" --throttle-addresses no >>"$data/server$i.log" 2>&1 &
  pids+=($!)
done
for i in $(seq "$n"); do
  for _ in $(seq 300); do [ -s "$data/run/server$i.port" ] && break; sleep 0.1; done
  [ -s "$data/run/server$i.port" ] || { echo "cluster: dsserver $i did not start:" >&2; tail -5 "$data/server$i.log" >&2; exit 1; }
  servers+="  server s$i 127.0.0.1:$(cat "$data/run/server$i.port") check"$'\n'
done

# Plain TCP connects as health checks: a server logs nothing for a connection that sends nothing.
{
  echo "global"
  echo "  maxconn 4096"
  if [ "$(id -u)" = 0 ]; then echo "  user $runas"; echo "  group $runas_group"; fi
  echo "defaults"
  echo "  mode tcp"
  echo "  timeout connect 5s"
  echo "  timeout client 8h"
  echo "  timeout server 8h"
  echo "  retries 2"
  echo "  option redispatch"
  echo "frontend dsclients"
  echo "  bind 127.0.0.1:$port"
  echo "  default_backend dsservers"
  echo "backend dsservers"
  echo "  balance leastconn"
  echo "  default-server inter 2s fall 2 rise 2"
  printf '%s' "$servers"
} > "$data/run/haproxy.cfg"
haproxy -c -q -f "$data/run/haproxy.cfg"
# A balancer that ends (killed, or restarted by an operator) is started again a second later,
# as a service manager would: clients meanwhile see a broken link, never a stopped cluster.
# Its process id is in run/haproxy.pid.
(
  trap 'kill -TERM "$child" 2>/dev/null; wait "$child" 2>/dev/null; exit 0' TERM
  while :; do
    haproxy -db -f "$data/run/haproxy.cfg" >>"$data/haproxy.log" 2>&1 &
    child=$!
    echo "$child" > "$data/run/haproxy.pid"
    wait "$child" || true
    echo "cluster: HAProxy ended; starting it again" >>"$data/haproxy.log"
    sleep 1
  done
) &
pids+=($!)
for _ in $(seq 100); do in_use "$port" && break; sleep 0.1; done
in_use "$port" || { echo "cluster: HAProxy did not start:" >&2; tail -5 "$data/haproxy.log" >&2; exit 1; }

if [ "$ha" = 1 ]; then
  say "a PostgreSQL primary and its standby (logs in $data/ha), $n dsserver instances behind HAProxy"
  say "the nodes: ./scripts/cluster-ha.sh state $data/ha; kill the primary: ./scripts/cluster-ha.sh kill-primary $data/ha"
  [ "$(id -u)" = 0 ] && say "(run those two as $runas, e.g. with runuser -u $runas --)"
else
  say "PostgreSQL on 127.0.0.1:$pgport, $n dsserver instances behind HAProxy (logs in $data)"
fi
say "log in as \"user\" with Data Server \"localhost\" and Data Server Port $port"
say "for example: $bin/src/shell/dsclient   or   $bin/cli/dscli --port $port --user user call TDSServerMethods.GetServerDateTime"
say "add a read-only user: $bin/server/dsserver useradd --store '$store' --user NAME --role reader"
say "the audit trail:      $bin/server/dsserver audit --store '$store'"
say "Ctrl+C stops everything"
# Until Ctrl+C, or until one of them ends by itself.
wait -n "$pg_pid" "${pids[@]}" || true
say "a process of the cluster ended by itself; see the logs in $data"

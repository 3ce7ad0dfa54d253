#!/usr/bin/env bash
# A PostgreSQL store that survives the loss of a database server, on loopback for a try-out:
# pg_auto_failover's monitor and two PostgreSQL nodes (a primary and a synchronous standby
# that takes over when the primary is lost; DS_HA_NODES=3 for a second standby), each in a
# data folder of its own under DIR and on a port of its own, run as the current user, which
# must not be root.
#
#   scripts/cluster-ha.sh run DIR        make the formation on first use, run it until SIGINT
#                                        or SIGTERM; a node that ends is started again
#   scripts/cluster-ha.sh state DIR      the nodes and their states, as the monitor sees them
#   scripts/cluster-ha.sh kill-primary DIR   kill the primary node (its keeper and its
#                                        PostgreSQL) with SIGKILL, as when its machine dies;
#                                        it starts again once the standby has taken over
#   scripts/cluster-ha.sh in-sync DIR    succeeds when a primary and its standby are in sync
#   scripts/cluster-ha.sh switchover DIR a planned switchover to the standby
#
# Once the formation takes writes, DIR/store-uri holds the URI the servers use (both nodes,
# target_session_attrs=read-write, the password in DIR/dsserver.pgpass).
#   DS_HA_FIRST_PORT   the first port tried for the monitor and the nodes (default 54340)
#   DS_HA_FAST_DISK    1: no fsync (tests; the data does not survive a crash of the machine)
#   DS_HA_NODES        PostgreSQL nodes when the formation is made: 2 (default) or 3; with 3
#                      a commit waits for one of the two standbys, so writes go on while any
#                      one node is down (with 2 they wait while the standby is out)
set -euo pipefail
cmd=${1:-}
dir=${2:-}
if [ -z "$cmd" ] || [ -z "$dir" ]; then
  echo "usage: scripts/cluster-ha.sh run|state|kill-primary|in-sync|switchover DIR" >&2
  exit 2
fi
if [ "$(id -u)" = 0 ]; then
  echo "cluster-ha: PostgreSQL does not run as root; run this as an unprivileged user" >&2
  exit 1
fi
pgbin=/usr/lib/postgresql/15/bin
if ! command -v pg_autoctl >/dev/null || [ ! -x "$pgbin/postgres" ]; then
  echo "cluster-ha: needs postgresql-15, postgresql-15-auto-failover and pg-auto-failover-cli" >&2
  exit 1
fi
# Everything here (passwords, data, logs) is this user's alone.
umask 077
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
chmod 700 "$dir"
mkdir -p "$dir/sock" "$dir/config" "$dir/share" "$dir/run"
# pg_autoctl keeps its configuration and state under the XDG folders; local connections go
# through a socket in this private folder; passwords come from the password file only.
export XDG_CONFIG_HOME=$dir/config XDG_DATA_HOME=$dir/share XDG_RUNTIME_DIR=$dir/run
export PGHOST=$dir/sock PGPASSFILE=$dir/pgpass PATH=$pgbin:$PATH
unset PGPASSWORD PGUSER PGDATABASE PGPORT
say() { echo "cluster-ha: $*"; }
# The nodes, as the formation was made (DIR/nodes), else as it is about to be.
if [ -s "$dir/nodes" ]; then read -r -a nodes <"$dir/nodes"; else
  case "${DS_HA_NODES:-2}" in
    2) nodes=(node1 node2) ;;
    3) nodes=(node1 node2 node3) ;;
    *) echo "cluster-ha: DS_HA_NODES is 2 or 3" >&2; exit 2 ;;
  esac
fi
in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
monitor_sql() { psql -X -q -t -A -p "$(cat "$dir/monitor.port")" -d pg_auto_failover -c "$1"; }
monitor_uri() { echo "postgres://autoctl_node@127.0.0.1:$(cat "$dir/monitor.port")/pg_auto_failover?sslmode=prefer"; }

# The node that takes writes now (none while a failover is under way).
primary_node() {
  monitor_sql "SELECT nodename FROM pgautofailover.node
               WHERE reportedstate IN ('single', 'primary', 'wait_primary') AND goalstate = reportedstate
               ORDER BY nodeid LIMIT 1" 2>/dev/null || true
}

has_primary() { [ -n "$(primary_node)" ]; }
# A node that takes writes now (the monitor's states may still be those from before a restart).
writable() {
  local node
  for node in "${nodes[@]}"; do
    [ "$(psql -X -q -t -A -p "$(cat "$dir/$node.port")" -d postgres -c "SELECT pg_is_in_recovery()" 2>/dev/null)" = f ] &&
      return 0
  done
  return 1
}
other_primary() { local node; node=$(primary_node); [ -n "$node" ] && [ "$node" != "$1" ]; }
# Every node is the primary or a standby in sync.
both_in_sync() {
  [ "$(monitor_sql "SELECT count(*) FROM pgautofailover.node
                    WHERE reportedstate IN ('primary', 'secondary') AND goalstate = reportedstate" 2>/dev/null)" = "${#nodes[@]}" ]
}

case "$cmd" in
  state) exec pg_autoctl show state --pgdata "$dir/monitor" ;;
  switchover)
    # The monitor's own transactions may deadlock with a node's report under way (it says
    # so and changes nothing): then the switchover is asked for again.
    for attempt in 1 2 3; do
      if pg_autoctl perform switchover --pgdata "$dir/monitor" --formation default --group 0 >"$dir/run/switchover.log" 2>&1; then
        cat "$dir/run/switchover.log"
        exit 0
      fi
      if ! grep -q "deadlock detected" "$dir/run/switchover.log" || [ "$attempt" = 3 ]; then break; fi
      sleep 1
    done
    cat "$dir/run/switchover.log" >&2
    exit 1
    ;;
  in-sync) both_in_sync; exit ;;
  kill-primary)
    node=$(primary_node)
    [ -n "$node" ] || { echo "cluster-ha: no node is primary now" >&2; exit 1; }
    pid=$(cat "$dir/run/$node.pid")
    # Kept down until the standby has taken over, as a dead machine would be.
    touch "$dir/run/$node.hold"
    # Its keeper leads a process group of its own, PostgreSQL in it.
    kill -KILL -- "-$pid"
    say "killed $node (process group $pid)"
    exit 0
    ;;
  run) ;;
  *) echo "cluster-ha: unknown command $cmd" >&2; exit 2 ;;
esac

free_port() {
  local port=$1
  while in_use "$port"; do port=$((port + 1)); done
  echo "$port"
}

random_secret() { head -c 24 /dev/urandom | base64 | tr -d '/+='; }

# A data folder made here rather than by pg_autoctl: password logins over TCP, local ones only
# through the private socket, and settings that beat the ones pg_autoctl derives from the
# machine's memory (postgresql.auto.conf is read last).
init_data() {
  initdb -D "$1" -U postgres --auth-local=trust --auth-host=scram-sha-256 -E UTF8 --locale=C \
    --no-instructions >"$dir/$(basename "$1")-initdb.log" 2>&1 || { cat "$dir/$(basename "$1")-initdb.log" >&2; exit 1; }
  {
    echo "listen_addresses = '127.0.0.1'"
    echo "unix_socket_directories = '$dir/sock'"
    echo "shared_buffers = '32MB'"
    echo "max_connections = 300"
    # Full page writes stay on: without them pg_rewind cannot bring an old primary back.
    [ "${DS_HA_FAST_DISK:-0}" = 1 ] && echo "fsync = off"
    true
  } >>"$1/postgresql.auto.conf"
}

# Runs "pg_autoctl run" for one data folder until told to stop, again whenever it ends, as a
# machine's service manager would: a node killed comes back and joins as the standby.
# Polled rather than waited for: when this script is killed outright (the test that ran it
# ended), its nodes stop too instead of running on unowned.
keep_running() {
  local name=$1 main=$$ child=
  stop_node() {
    if [ -n "$child" ]; then kill -INT "$child" 2>/dev/null; wait "$child" 2>/dev/null; fi
    exit 0
  }
  trap stop_node INT TERM
  while :; do
    setsid pg_autoctl run --pgdata "$dir/$name" >>"$dir/$name.log" 2>&1 &
    child=$!
    echo "$child" >"$dir/run/$name.pid"
    while kill -0 "$child" 2>/dev/null; do
      kill -0 "$main" 2>/dev/null || stop_node
      sleep 1
    done
    wait "$child" || true
    if [ -e "$dir/run/$name.hold" ]; then
      for _ in $(seq 120); do other_primary "$name" && break; kill -0 "$main" 2>/dev/null || stop_node; sleep 1; done
      rm -f "$dir/run/$name.hold"
    fi
    sleep 2
  done
}

loops=()
stop_all() {
  trap - EXIT INT TERM
  rm -f "$dir/store-uri"
  for ((i = ${#loops[@]} - 1; i >= 0; i--)); do
    kill -TERM "${loops[i]}" 2>/dev/null || true
    wait "${loops[i]}" 2>/dev/null || true
  done
}
trap stop_all EXIT
trap 'exit 130' INT TERM
rm -f "$dir/store-uri"

start() {
  keep_running "$1" &
  loops+=($!)
}

wait_for() {  # seconds, description, command...
  local seconds=$1 what=$2
  shift 2
  for _ in $(seq $((seconds * 5))); do "$@" && return 0; sleep 0.2; done
  echo "cluster-ha: $what did not happen within $seconds s; see the logs in $dir" >&2
  exit 1
}

node_sql() {  # node, SQL from stdin, as the local superuser
  psql -X -q -v ON_ERROR_STOP=1 -p "$(cat "$dir/$1.port")" -d postgres
}

if [ ! -s "$dir/monitor/PG_VERSION" ]; then
  say "making the formation in $dir"
  rm -rf "$dir/monitor" "$dir/node1" "$dir/node2" "$dir/node3"
  first=${DS_HA_FIRST_PORT:-54340}
  free_port "$first" >"$dir/monitor.port"
  last=monitor
  for node in "${nodes[@]}"; do
    free_port $(($(cat "$dir/$last.port") + 1)) >"$dir/$node.port"
    last=$node
  done
  monitor_secret=$(random_secret)
  replication_secret=$(random_secret)
  server_secret=$(random_secret)
  {
    printf '127.0.0.1:%s:pg_auto_failover:autoctl_node:%s\n' "$(cat "$dir/monitor.port")" "$monitor_secret"
    printf '127.0.0.1:*:*:pgautofailover_replicator:%s\n' "$replication_secret"
    printf '127.0.0.1:*:*:dsserver:%s\n' "$server_secret"
  } >"$dir/pgpass"
  printf '127.0.0.1:*:dsclient:dsserver:%s\n' "$server_secret" >"$dir/dsserver.pgpass"

  init_data "$dir/monitor"
  timeout 120 pg_autoctl create monitor --pgdata "$dir/monitor" --pgport "$(cat "$dir/monitor.port")" --hostname 127.0.0.1 \
    --auth scram-sha-256 --no-ssl --pgctl "$pgbin/pg_ctl" >"$dir/monitor-create.log" 2>&1 ||
    { tail -20 "$dir/monitor-create.log" >&2; exit 1; }
  pg_autoctl config set --pgdata "$dir/monitor" postgresql.listen_addresses 127.0.0.1 >/dev/null
  start monitor
  wait_for 60 "the monitor's start" pg_isready -q -h "$dir/sock" -p "$(cat "$dir/monitor.port")"
  # Passwords go through standard input, and are not logged. Failover within seconds rather
  # than the defaults' half minute or more: the monitor checks every second, counts a node
  # lost after 5 s without an answer (not less: a busy machine's standby answers late), and
  # gives a lost primary 5 s to stop before its standby takes over.
  psql -X -q -v ON_ERROR_STOP=1 -p "$(cat "$dir/monitor.port")" -d pg_auto_failover >/dev/null <<EOF
SET log_statement = 'none';
ALTER ROLE autoctl_node PASSWORD '$monitor_secret';
ALTER SYSTEM SET pgautofailover.health_check_period = 1000;
ALTER SYSTEM SET pgautofailover.health_check_timeout = 2000;
ALTER SYSTEM SET pgautofailover.health_check_retry_delay = 500;
ALTER SYSTEM SET pgautofailover.health_check_max_retries = 2;
ALTER SYSTEM SET pgautofailover.node_considered_unhealthy_timeout = 5000;
ALTER SYSTEM SET pgautofailover.primary_demote_timeout = 5000;
SELECT pg_reload_conf();
EOF

  for node in "${nodes[@]}"; do
    # The first node makes the database; the others copy the first (pg_basebackup).
    [ "$node" = node1 ] && init_data "$dir/node1"
    timeout 180 pg_autoctl create postgres --pgdata "$dir/$node" --pgport "$(cat "$dir/$node.port")" --pghost "$dir/sock" \
      --listen 127.0.0.1 --hostname 127.0.0.1 --name "$node" --auth scram-sha-256 --no-ssl \
      --monitor "$(monitor_uri)" --dbname dsclient --username postgres --pgctl "$pgbin/pg_ctl" \
      >"$dir/$node-create.log" 2>&1 || { tail -20 "$dir/$node-create.log" >&2; exit 1; }
    start "$node"
    wait_for 60 "$node's start" pg_isready -q -h "$dir/sock" -p "$(cat "$dir/$node.port")"
    if [ "$node" = node1 ]; then
      wait_for 60 "node1 taking writes" has_primary
      node_sql node1 >/dev/null <<EOF
SET log_statement = 'none';
ALTER ROLE pgautofailover_replicator PASSWORD '$replication_secret';
CREATE ROLE dsserver LOGIN PASSWORD '$server_secret';
ALTER DATABASE dsclient OWNER TO dsserver;
GRANT pg_read_all_stats TO dsserver;
EOF
    fi
  done
  unset monitor_secret replication_secret server_secret
  wait_for 120 "the standby catching up" both_in_sync
  # Allowed with two standbys or more: a commit waits for one of them, whichever is up. Asked
  # through a node's folder (which names the monitor): given the monitor's, pg_autoctl 2.0
  # refuses any value.
  if [ "${#nodes[@]}" -ge 3 ]; then
    pg_autoctl set formation number-sync-standbys --pgdata "$dir/${nodes[0]}" 1 >"$dir/run/sync.log" 2>&1 ||
      { cat "$dir/run/sync.log" >&2; exit 1; }
  fi
  echo "${nodes[*]}" >"$dir/nodes"
else
  for name in monitor "${nodes[@]}"; do start "$name"; done
  wait_for 60 "the monitor's start" pg_isready -q -h "$dir/sock" -p "$(cat "$dir/monitor.port")"
  wait_for 120 "a node taking writes" writable
  # Formations made before the servers confirmed commits on the standby lack this grant.
  for node in "${nodes[@]}"; do
    echo "GRANT pg_read_all_stats TO dsserver" | node_sql "$node" >/dev/null 2>&1 && break
  done
fi

hosts=
for node in "${nodes[@]}"; do hosts+=${hosts:+,}127.0.0.1:$(cat "$dir/$node.port"); done
uri="postgresql://dsserver@$hosts/dsclient"
uri+="?target_session_attrs=read-write&connect_timeout=2&passfile=$dir/dsserver.pgpass"
echo "$uri" >"$dir/store-uri.tmp"
mv "$dir/store-uri.tmp" "$dir/store-uri"
say "monitor on 127.0.0.1:$(cat "$dir/monitor.port"), nodes on $hosts"
# Until told to stop, or until the monitor's loop ends.
wait "${loops[0]}"

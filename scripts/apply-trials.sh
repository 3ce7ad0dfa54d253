#!/usr/bin/env bash
# Trials of applies cut off by a dying balancer, as an operator would run them on
# scripts/cluster.sh (3 servers): not part of scripts/test.sh (a few minutes).
#   1. the jobs page (offscreen) edits job 1 and presses ApplyUpdates while the row is
#      locked in PostgreSQL; HAProxy is killed meanwhile (the cluster starts it again);
#   2. dscli applies 50,000 inserts; HAProxy is killed while the apply's transaction runs
#      (odd rounds) or right after its rows are committed (even rounds).
# Each round must end with every change stored exactly once and the client told so.
#   scripts/apply-trials.sh [ROUNDS]   (default 20 of each)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-20}
cmake --preset default >/dev/null
cmake --build --preset default -j 4 --target dsserver dscli trial_gui_apply >/dev/null
bin=$PWD/build/default
pgbin=/usr/lib/postgresql/15/bin

work=$(mktemp -d /tmp/ds-apply-trials-XXXXXX)
# As root the cluster's PostgreSQL runs as an unprivileged user, who must reach its folder.
chmod 711 "$work"
port=$((23000 + RANDOM % 2000))
(umask 077; head -c 18 /dev/urandom | base64 | tr -d '/+=' > "$work/password")
export DS_CLUSTER_DIR=$work/cluster DS_CLUSTER_PORT=$port DS_PASSWORD_FILE=$work/password
setsid ./scripts/cluster.sh 3 >"$work/cluster.out" 2>&1 &
cluster=$!
stop() {
  kill -TERM "$cluster" 2>/dev/null || true
  wait "$cluster" 2>/dev/null || true
  rm -rf "$work"
}
trap stop EXIT
for _ in $(seq 600); do
  grep -q "Ctrl+C stops everything" "$work/cluster.out" && break
  kill -0 "$cluster" 2>/dev/null || { cat "$work/cluster.out"; exit 1; }
  sleep 0.1
done
store="postgresql://dsserver@127.0.0.1:$(cat "$DS_CLUSTER_DIR/pg-port")/dsclient?passfile=$DS_CLUSTER_DIR/pgpass"
psql() { "$pgbin/psql" -qAt "$store" -c "$1"; }
kill_balancer() { kill -KILL "$(cat "$DS_CLUSTER_DIR/run/haproxy.pid")" 2>/dev/null || true; }
dscli() { DSCLI_PASSWORD=$(cat "$work/password") "$bin/cli/dscli" --port "$port" --user user "$@"; }
# Until the balancer the last round killed is back and passes a call on.
balancer_back() {
  for _ in $(seq 100); do
    dscli call TDSServerMethods.GetServerDateTime >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  echo "the balancer did not come back" >&2
  return 1
}

echo "=== the jobs page, $rounds rounds"
gui_ok=0
if DS_TRIAL_PORT=$port DS_TRIAL_USER=user DS_TRIAL_PASSWORD_FILE=$work/password DS_TRIAL_STORE=$store \
   DS_TRIAL_HAPROXY_PID=$DS_CLUSTER_DIR/run/haproxy.pid DS_TRIAL_ROUNDS=$rounds QT_QPA_PLATFORM=offscreen \
   "$bin/tests/gui/pages/trial_gui_apply" >"$work/gui.out" 2>&1; then gui_ok=1; fi
grep -E "^round|rounds told" "$work/gui.out" || tail -20 "$work/gui.out"

echo "=== dscli, 50,000 inserts, $rounds rounds"
truthful=0
for round in $(seq "$rounds"); do
  balancer_back
  base=$((round * 100000))
  awk -v base="$base" 'BEGIN {
    printf "{\"Changes\":["
    for (i = 0; i < 50000; i++)
      printf "%s{\"UpdateKind\":\"ukInsert\",\"New\":{\"ID\":%d,\"NAME\":\"trial %d\",\"AMOUNT\":1.5,\"QTY\":%d,\"CREATED\":\"2026-01-02T03:04:05\",\"ACTIVE\":true}}", (i ? "," : ""), base + i, i, i
    printf "]}"
  }' > "$work/delta.json"
  dscli apply TDMMainServerModule DSPBench "$work/delta.json" >"$work/apply.out" 2>"$work/apply.err" &
  client=$!
  # Odd rounds: while the apply's transaction runs; even rounds: once its rows are committed.
  for _ in $(seq 1500); do
    if [ $((round % 2)) = 1 ]; then
      [ "$(psql "SELECT count(*) FROM pg_stat_activity WHERE xact_start IS NOT NULL AND query ILIKE '%BENCH%' AND pid <> pg_backend_pid()")" != 0 ] && break
    else
      [ "$(psql "SELECT count(*) FROM BENCH WHERE ID >= $base AND ID < $base + 50000")" = 50000 ] && break
    fi
    kill -0 "$client" 2>/dev/null || break
    sleep 0.02
  done
  kill_balancer
  status=0
  wait "$client" || status=$?
  stored=$(psql "SELECT count(*) FROM BENCH WHERE ID >= $base AND ID < $base + 50000")
  seen=$(tr '\n' ' ' < "$work/apply.err")
  accepted=$(grep -o '"Accepted":[0-9]*' "$work/apply.out" || true)
  if [ "$status" = 0 ] && [ "$stored" = 50000 ] && [ "$accepted" = '"Accepted":50000' ]; then
    truthful=$((truthful + 1)); verdict=truth
  else
    verdict=WRONG
  fi
  echo "round $round: $verdict; exit $status, $stored rows stored, $accepted; the user saw: ${seen:-(no message)}"
done
echo "$truthful of $rounds rounds told the truth"
[ "$gui_ok" = 1 ] && [ "$truthful" = "$rounds" ]

#!/usr/bin/env bash
# Runs every benchmark of the default build and prints one table of all ratios against their
# targets. Each benchmark measures its own baseline in the same run and reports the best (or
# median) of several runs, since other load on the machine only ever adds time.
#   bench/run-all.sh [--build DIR] [--quick] [--only NAME[,NAME...]]
# --quick runs smaller sizes and fewer rounds (a first look, not figures to quote).
# NAME is one of datasets, serverapply, serveropen, message, calls, json, backup, startup, load,
# scaleout, journal, firstpaint. Full outputs go to DIR/bench-logs/<name>.log.
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="$here/../build/default"
quick=0
only=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --quick) quick=1; shift ;;
    --only) only=",$2,"; shift 2 ;;
    -h|--help) sed -n '2,8p' "$0"; exit 0 ;;
    *) echo "run-all.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
done
build="$(cd "$build" 2>/dev/null && pwd)" || { echo "run-all.sh: no build at $build (cmake --preset default)" >&2; exit 2; }
logs="$build/bench-logs"
mkdir -p "$logs"

if [ "$quick" = 1 ]; then
  datasets_args=(--rows 100000 --updates 10000 --repeat 1)
  serverapply_args=(--rows 100000 --updates 10000 --repeat 1)
  applyrecovery_args=(--runs 100 --repeat 2)
  serveropen_args=(--rows 100000 --repeat 2)
  message_args=(10000 3)
  calls_args=(0.2); json_args=(20000 3); backup_args=(20); startup_args=(--runs 3); load_args=(--clients 16 --rounds 5)
  scaleout_args=(--rows 100000 --updates 10000 --clients 32 --rounds 3)
  journal_args=(--rows-large 100000 --repeat 3)
  firstpaint_args=(--rows 100000 --repeat 5)
else
  datasets_args=(--repeat 3)
  serverapply_args=(--rows 100000 --updates 100000 --repeat 5)
  applyrecovery_args=()
  serveropen_args=()
  message_args=(100000 7)
  calls_args=(0.5); json_args=(100000 10); backup_args=(100); startup_args=(--runs 11); load_args=(--clients 64 --rounds 20)
  scaleout_args=()
  journal_args=()
  firstpaint_args=()
fi

# Other load on the machine only ever slows the figures: it is shown beside them.
load_before="$(uptime)"
failed=()
run() {  # name, binary (relative to the build), arguments...
  local name="$1" binary="$build/$2"
  shift 2
  if [ -n "$only" ] && [[ "$only" != *",$name,"* ]]; then return; fi
  rm -f "$logs/$name.log"
  if [ ! -x "$binary" ]; then
    echo "run-all.sh: $binary is missing (build the default preset)" >&2
    failed+=("$name (not built)")
    return
  fi
  echo "== $name: $(basename "$binary") $*" >&2
  local rc=0
  "$binary" "$@" >"$logs/$name.log" 2>&1 || rc=$?
  if [ "$rc" != 0 ]; then failed+=("$name (exit status $rc)"); fi
  grep -v '^RESULT ' "$logs/$name.log" | sed 's/^/   /' >&2
}

run datasets bench/datasets/bench_datasets "${datasets_args[@]}"
run serverapply bench/apply/bench_server_apply "${serverapply_args[@]}"
run applyrecovery bench/apply/bench_apply_recovery "${applyrecovery_args[@]}"
run serveropen bench/open/bench_server_open "${serveropen_args[@]}"
run message bench/message/bench_message "${message_args[@]}"
run calls bench/calls/bench_calls "${calls_args[@]}"
run json bench/json/bench_json "${json_args[@]}"
run backup bench/backup/bench_backup "${backup_args[@]}"
run startup bench/startup/bench_startup "${startup_args[@]}"
run load bench/load/bench_load "${load_args[@]}"
run scaleout bench/scaleout/bench_scaleout "${scaleout_args[@]}"
run journal bench/journal/bench_journal "${journal_args[@]}"
run firstpaint bench/firstpaint/bench_first_paint "${firstpaint_args[@]}"

echo
printf '%-42s %9s  %-9s %s\n' "ratio" "figure" "target" "status"
printf '%-42s %9s  %-9s %s\n' "-----" "------" "------" "------"
missed=0
for log in "$logs"/*.log; do
  [ -e "$log" ] || continue
  if [ -n "$only" ] && [[ "$only" != *",$(basename "$log" .log),"* ]]; then continue; fi
  while read -r _ name value op target note; do
    if [ "$op" = info ]; then
      printf '%-42s %9.2f  %-9s %s\n' "$name" "$value" "-" "info"
      continue
    fi
    if awk -v v="$value" -v t="$target" -v op="$op" 'BEGIN { exit !((op == ">=" && v >= t) || (op == "<=" && v <= t)) }'; then
      status="met"
    else
      status="MISSED"; missed=$((missed + 1))
    fi
    printf '%-42s %9.2f  %-2s %-6s %s\n' "$name" "$value" "$op" "$target" "$status${note:+ ($note)}"
  done < <(grep '^RESULT ' "$log")
done
echo
echo "machine load before: $load_before"
echo "machine load after:  $(uptime)"
echo "targets missed: $missed"
if [ ${#failed[@]} -gt 0 ]; then
  echo "benchmarks that failed: ${failed[*]} (see $logs)"
  exit 1
fi

#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/, clang with libFuzzer, ASan and UBSan) and runs each for a
# bounded time, starting from its seed corpus and the reproducers in fuzz/crashes/.
# Fails on the first crash, leak, time-out or sanitizer report.
#   scripts/fuzz.sh          about 40 s in all
#   scripts/fuzz.sh 600      ten minutes per target
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-4}
build=${DS_FUZZ_BUILD:-build/fuzz}
targets=(frame json codec rows delta unmarshal embedded session)

cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$(nproc)"

export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$root/fuzz/ubsan.supp"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
# -timeout: an input still running after a minute counts as a hang. Generous on purpose:
# on a small, busy machine a sanitized input may take seconds.
work=$(mktemp -d /tmp/ds-fuzz-XXXXXX)
trap 'rm -rf "$work"' EXIT

# Reproducers of past findings must stay fixed (or suppressed with a reason).
for file in fuzz/crashes/*; do
  [[ -f $file && $(basename "$file") != README* ]] || continue
  target=${file##*/}; target=${target%%-*}
  echo "=== reproducer $file"
  "$build/fuzz_$target" -rss_limit_mb=2048 -timeout=60 "$file" >"$work/repro.log" 2>&1 ||
    { cat "$work/repro.log"; echo "reproducer $file still fails"; exit 1; }
done

for target in "${targets[@]}"; do
  echo "=== fuzz_$target for ${seconds}s"
  mkdir -p "$work/$target"
  if ! "$build/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=60 \
      -print_final_stats=0 -artifact_prefix="$work/$target-" \
      "$work/$target" "fuzz/corpus/$target" >"$work/$target.log" 2>&1; then
    tail -60 "$work/$target.log"
    mkdir -p fuzz/crashes
    for artifact in "$work/$target"-*; do
      [[ -f $artifact ]] && cp "$artifact" "fuzz/crashes/$target-$(basename "$artifact" | sed "s/^$target-//")"
    done
    echo "fuzz_$target failed; its input is under fuzz/crashes/"
    exit 1
  fi
  grep -E "DONE|^#[0-9]+" "$work/$target.log" | tail -1
done
echo "all fuzz targets ran clean"

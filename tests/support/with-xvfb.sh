#!/usr/bin/env bash
# Runs a command on an X server of its own: Xvfb on a free display, with the openbox window
# manager, so focus, hover, enter/leave and window placement behave as on a desktop. Both
# are started here and stopped on every path; the command's exit status is returned.
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $0 command [args...]" >&2
  exit 2
fi
for tool in Xvfb openbox xprop; do
  if ! command -v "$tool" >/dev/null; then
    echo "with-xvfb: $tool is missing (scripts/setup.sh installs it)" >&2
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/with-xvfb.XXXXXX")
xvfb_pid=""
wm_pid=""
stop() {
  # Our own two processes only, by their ids.
  stop_display
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT TERM

# Stops the X server and window manager of an attempt (by their ids) and empties their folder.
stop_display() {
  if [ -n "$wm_pid" ]; then kill "$wm_pid" 2>/dev/null || true; wait "$wm_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  wm_pid=""
  xvfb_pid=""
  rm -rf "$work/display" "$work/config" "$work/cache" "$work/data" "$work/runtime"
}

# Starts Xvfb and openbox once; fails if either does not come up.
start_display() {
  # Xvfb picks a free display itself and writes its number once it takes clients.
  mkfifo "$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  display=""
  if ! read -r -t 60 display <"$work/display" || [ -z "$display" ]; then
    echo "with-xvfb: Xvfb did not start" >&2
    cat "$work/xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$display"

  # The window manager keeps its settings and caches in the temporary folder.
  export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data"
  export XDG_RUNTIME_DIR="$work/runtime"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  # Ready once it has claimed the screen (the EWMH check window is set).
  local deadline=$((SECONDS + 60))
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
    if [ $SECONDS -ge $deadline ] || ! kill -0 "$wm_pid" 2>/dev/null; then
      echo "with-xvfb: openbox did not start on $DISPLAY" >&2
      cat "$work/openbox.log" "$work/xvfb.log" >&2
      return 1
    fi
    sleep 0.05
  done
}

# With several X servers starting and stopping at once (parallel test runs), a display can be
# lost between Xvfb naming it and a client connecting: start afresh a few times.
attempt=1
until start_display; do
  stop_display
  if [ $attempt -ge 3 ]; then
    echo "with-xvfb: no usable X display after $attempt attempts" >&2
    exit 1
  fi
  attempt=$((attempt + 1))
  echo "with-xvfb: starting the X server again (attempt $attempt)" >&2
done

export QT_QPA_PLATFORM=xcb
status=0
"$@" || status=$?
exit $status

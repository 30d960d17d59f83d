#!/usr/bin/env bash
# Starts PROGRAM (VESKSetup of an installed tree) on the current display and
# succeeds once a visible 900x584 window of that very process is mapped. The
# program runs in its own session and is stopped, with everything it
# started, however this script ends. Run it on a private desktop
# (tests/desktop/run-in-desktop.sh).
#   tests/package/window_opens.sh PROGRAM
set -euo pipefail
program=$1
setsid "$program" >/dev/null 2>"${TMPDIR:-/tmp}/vesk-window-opens.$$" &
pid=$!
trap 'kill -- -"$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -f "${TMPDIR:-/tmp}/vesk-window-opens.$$"' EXIT
for _ in $(seq 1 600); do
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "FAIL: $program ended before its window opened: $(cat "${TMPDIR:-/tmp}/vesk-window-opens.$$")" >&2
    exit 1
  fi
  window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n1 || true)
  if [ -n "$window" ]; then
    geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/^ *Geometry: //p')
    [ "$geometry" = 900x584 ] || { echo "FAIL: $program opened a $geometry window" >&2; exit 1; }
    echo "window of $program opened"
    exit 0
  fi
  sleep 0.05
done
echo "FAIL: no window of $program after 30 s" >&2
exit 1

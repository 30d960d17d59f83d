#!/usr/bin/env bash
# Times how long VESKSetup takes from exec to a mapped window, and how much
# memory it holds then and at rest (two seconds later), on a private Xvfb
# display (no window manager, no accessibility bus). HOME is a throw-away
# folder; nothing is installed. Extra environment for the program (such as
# QT_QUICK_BACKEND=rhi to compare with the OpenGL scene graph) may be given
# in VESK_BENCH_ENV.
#   bash bench/setup/window_startup.sh [build folder] [display number] [runs]   (default: build/, :99, 10)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
display=:${2:-99}
runs=${3:-10}
program=$build/bin/VESKSetup
scratch=$(mktemp -d /tmp/vesk-window-bench-XXXXXX)
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done

export HOME=$scratch
read -r -a extra <<<"${VESK_BENCH_ENV:-}"
median() { sort -n | sed -n "$(((runs + 1) / 2))p"; }
times=() mapped=() rest=()
for run in $(seq 1 "$runs"); do
  start=$(date +%s%N)
  env "${extra[@]}" "$program" >/dev/null 2>&1 &
  pid=$!
  until xdotool search --onlyvisible --name '^VESKSetup$' >/dev/null 2>&1; do sleep 0.01; done
  end=$(date +%s%N)
  rss=$(ps -o rss= -p "$pid" | tr -d ' ')
  sleep 2
  idle=$(ps -o rss= -p "$pid" | tr -d ' ')
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  ms=$(((end - start) / 1000000))
  times+=("$ms") mapped+=("$rss") rest+=("$idle")
  echo "run $run: window mapped after ${ms} ms, resident ${rss} kB then, ${idle} kB at rest"
done
echo "median: $(printf '%s\n' "${times[@]}" | median) ms to map," \
  "$(printf '%s\n' "${mapped[@]}" | median) kB resident then," \
  "$(printf '%s\n' "${rest[@]}" | median) kB at rest"

#!/usr/bin/env bash
# Times how long VESKSetup takes from exec to a mapped window, and how much
# memory it holds then, on a private Xvfb display (no window manager, no
# accessibility bus). HOME is a throw-away folder; nothing is installed.
#   bash setup/window/startup_benchmark.sh [build folder] [display number] [runs]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
display=:${2:-99}
runs=${3:-10}
program=$build/bin/VESKSetup
scratch=$(mktemp -d /tmp/vesk-window-bench-XXXXXX)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done

export HOME=$scratch
times=()
for run in $(seq 1 "$runs"); do
  start=$(date +%s%N)
  "$program" >/dev/null 2>&1 &
  pid=$!
  until xdotool search --onlyvisible --name '^VESKSetup$' >/dev/null 2>&1; do sleep 0.01; done
  end=$(date +%s%N)
  rss=$(ps -o rss= -p "$pid" | tr -d ' ')
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  ms=$(((end - start) / 1000000))
  times+=("$ms")
  echo "run $run: window mapped after ${ms} ms, resident ${rss} kB"
done
sorted=$(printf '%s\n' "${times[@]}" | sort -n)
echo "median: $(echo "$sorted" | sed -n "$(((runs + 1) / 2))p") ms, min: $(echo "$sorted" | head -1) ms"

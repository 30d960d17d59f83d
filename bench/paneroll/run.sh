#!/usr/bin/env bash
# Whole-process time of paneroll next to `wmctrl -lpG` on the same private
# desktop, first with a few windows open, then with many (hyperfine). Prints
# the machine, its load and the number of windows each lists.
#
#   bench/paneroll/run.sh [BUILD_DIR] [RUNS]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
runs=${2:-50}
paneroll=$build/bin/paneroll
fixture=$build/tests/vesk-fixture
for f in "$paneroll" "$fixture"; do
  if [ ! -x "$f" ]; then
    echo "not built: $f" >&2
    exit 1
  fi
done

if [ "${VESK_BENCH_INNER:-}" != 1 ]; then
  echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores"
  echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
  VESK_BENCH_INNER=1 exec "$top/tests/desktop/run-in-desktop.sh" "$0" "$build" "$runs"
fi

apps=()
trap 'for p in "${apps[@]}"; do kill "$p" 2>/dev/null; done; for p in "${apps[@]}"; do wait "$p" 2>/dev/null || true; done' EXIT
start_fixtures() {
  local i
  for i in $(seq 1 "$1"); do
    "$fixture" --open-second --position "$((20 * i)),$((15 * i))" --title "Fixture $i" >/dev/null 2>&1 &
    apps+=($!)
  done
}
wait_windows() {
  for _ in $(seq 1 400); do
    [ "$(wmctrl -l | wc -l)" -ge "$1" ] && return 0
    sleep 0.05
  done
  echo "timed out waiting for $1 windows" >&2
  return 1
}
measure() {
  sleep 1
  echo "== $1: paneroll lists $("$paneroll" | jq '.windows | length') windows, wmctrl $(wmctrl -lpG | wc -l)"
  hyperfine --style basic -N --warmup 5 --runs "$runs" -n paneroll "$paneroll" -n "wmctrl -lpG" "wmctrl -lpG"
}

start_fixtures 1
gtk3-widget-factory >/dev/null 2>&1 &
apps+=($!)
wait_windows 3
measure "3 application windows"
start_fixtures 11
wait_windows 25
measure "25 application windows"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

#!/usr/bin/env bash
# Measures how fast elements are described through the platform layer, next
# to the same facts read through plain libatspi, on gtk3-widget-factory in a
# private desktop. Prints the machine, its load and both rates.
#
#   bench/atspi/run.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$top/build}
rounds=${2:-7}
bench=$build/bench/atspi/atspi_walk_bench
if [ ! -x "$bench" ]; then
  echo "atspi_walk_bench not built in $build (configure it with -DVESK_BENCHMARKS=ON)" >&2
  exit 1
fi

if [ "${VESK_BENCH_INNER:-}" != 1 ]; then
  echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores"
  echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
  VESK_BENCH_INNER=1 exec "$top/tests/desktop/run-in-desktop.sh" "$0" "$build" "$rounds"
fi

gtk3-widget-factory >/dev/null 2>&1 &
app=$!
trap 'kill "$app" 2>/dev/null; wait "$app" 2>/dev/null || true' EXIT
# Let the application finish starting (its bulk cache comes a little later).
sleep 3
"$bench" "$app" "$rounds"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

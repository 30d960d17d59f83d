#!/usr/bin/env bash
# Measures uiscout: its own work against the in-memory platform
# (uiscout_bench), then the built program against gtk3-widget-factory on a
# private desktop (hyperfine; peak memory with /usr/bin/time). Prints the
# machine and its load next to the figures.
#
#   bench/uiscout/run.sh [BUILD_DIR] [RUNS]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
runs=${2:-10}
tool=$build/bin/uiscout
bench=$build/bench/uiscout/uiscout_bench
for f in "$tool" "$bench"; do
  if [ ! -x "$f" ]; then
    echo "not built: $f" >&2
    exit 1
  fi
done

if [ "${VESK_BENCH_INNER:-}" != 1 ]; then
  echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores"
  echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
  "$bench" --benchmark_min_time=2
  VESK_BENCH_INNER=1 exec "$top/tests/desktop/run-in-desktop.sh" "$0" "$build" "$runs"
fi

gtk3-widget-factory >/dev/null 2>&1 &
app=$!
trap 'kill "$app" 2>/dev/null; wait "$app" 2>/dev/null || true' EXIT
for _ in $(seq 1 200); do
  "$tool" '{"operation":"activate","app":"org.gtk.WidgetFactory"}' >/dev/null 2>&1 && break
  sleep 0.05
done
sleep 2

req() { printf '%s' "{\"app\":\"org.gtk.WidgetFactory\",$1}"; }
status=$(req '"operation":"status"')
front=$(req '"operation":"frontmost"')
find=$(req '"operation":"find","query":"no such text","maxNodes":5000,"maxDepth":20')
tree=$(req '"operation":"tree","maxNodes":3000,"maxDepth":20')

echo "tree: $("$tool" "$tree" | head -c 100000000 | python3 -c 'import json,sys; r=json.load(sys.stdin); print(len(r["nodes"]), "nodes, truncated", r["truncated"])')"
echo "find: $("$tool" "$find" | python3 -c 'import json,sys; r=json.load(sys.stdin); print(r["visited"], "visited")')"
echo "tree reply bytes: $("$tool" "$tree" | wc -c)"
echo "peak RSS, tree (KiB): $( { /usr/bin/time -f %M "$tool" "$tree" >/dev/null; } 2>&1 )"
echo "peak RSS, status (KiB): $( { /usr/bin/time -f %M "$tool" "$status" >/dev/null; } 2>&1 )"

hyperfine --style basic -N --warmup 2 --runs "$runs" -i \
  -n status "$tool '$status'" \
  -n frontmost "$tool '$front'" \
  -n find-5000 "$tool '$find'" \
  -n tree-3000 "$tool '$tree'"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

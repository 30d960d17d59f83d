#!/usr/bin/env bash
# Measures safepress: the interval between the start of the re-check and the
# press, and one verification, through the in-memory world and through the
# Linux platform (safepress_recheck_bench); then whole runs of the built
# program on the Qt fixture in a private desktop (hyperfine): the status
# request, a guarded press that presses, and one refused at the window check.
# Prints the machine and its load next to the figures.
#
#   bench/safepress/run.sh [BUILD_DIR] [RUNS]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
runs=${2:-30}
safepress=$build/bin/safepress
paneroll=$build/bin/paneroll
uiscout=$build/bin/uiscout
fixture=$build/tests/vesk-fixture
bench=$build/bench/safepress/safepress_recheck_bench
for f in "$safepress" "$paneroll" "$uiscout" "$fixture" "$bench"; do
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

"$fixture" --position 80,90 >/dev/null 2>&1 &
app=$!
trap 'kill "$app" 2>/dev/null; wait "$app" 2>/dev/null || true' EXIT
window=""
for _ in $(seq 1 200); do
  window=$("$paneroll" | jq -c --argjson pid "$app" '[.windows[] | select(.pid == $pid and .layer == 0)] | .[0] // empty')
  [ -n "$window" ] && "$uiscout" '{"operation":"status"}' >/dev/null && break
  sleep 0.05
done
sleep 1
owner=$(jq -r .owner <<<"$window")
button=$("$uiscout" "{\"operation\":\"find\",\"app\":\"$owner\",\"query\":\"press me\",\"role\":\"AXButton\",\"exact\":true}" |
  jq -c '.matches[0]')
request=$(jq -nc --argjson w "$window" --argjson b "$button" '{
  operation: "guarded_press", app: $w.owner, expectedPid: $w.pid, expectedWindowId: $w.windowId,
  expectedBounds: $w.bounds, path: $b.path,
  expectedElement: ($b | {role, title} + (if has("description") then {description} else {} end)
                        + (if has("value") then {value} else {} end))}')
refused=$(jq -c '.expectedWindowId += 1' <<<"$request")
echo "request: $request"
echo "press reply: $("$safepress" "$request")"
echo "refused reply: $("$safepress" "$refused")"

VESK_BENCH_REQUEST=$request "$bench" --benchmark_filter=Linux --benchmark_min_time=3
hyperfine --style basic -N --warmup 3 --runs "$runs" \
  -n status "$safepress '{\"operation\":\"status\"}'" \
  -n guarded-press "$safepress '$request'" \
  -n refused-at-window "$safepress '$refused'" -i
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

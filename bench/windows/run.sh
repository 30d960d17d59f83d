#!/usr/bin/env bash
# bench/windows/run.sh [BUILD_DIR]
#
# Times whole processes that list the windows of one private desktop with a
# few real applications on it (two Qt fixtures, one with two windows, and
# the GTK 3 widget factory): bench_list_windows (LinuxPlatform, as paneroll
# lists), its running-application listing, `wmctrl -lpG` and
# `xwininfo -root -tree`; `/bin/true` and a process that only loads the
# platform show what starting a process costs by itself. Prints hyperfine's
# table (VESK_BENCH_RUNS runs each, default 200).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)

if [ "${VESK_BENCH_INNER:-}" != 1 ]; then
  VESK_BENCH_INNER=1 exec "$top/tests/desktop/run-in-desktop.sh" "$0" "$build"
fi

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT

"$build/tests/vesk-fixture" --title "Bench A" >/dev/null 2>&1 & pids+=($!)
"$build/tests/vesk-fixture" --title "Bench B" --open-second >/dev/null 2>&1 & pids+=($!)
gtk3-widget-factory >/dev/null 2>&1 & pids+=($!)

# Four client windows, and every application registered for accessibility.
deadline=$((SECONDS + 30))
until [ "$(wmctrl -l | wc -l)" -ge 4 ] && [ "$("$build/bench/bench_list_windows" --apps)" -ge 3 ]; do
  if ((SECONDS >= deadline)); then echo "applications did not come up" >&2; exit 1; fi
  sleep 0.1
done

echo "windows listed: $("$build/bench/bench_list_windows")"
table=$(mktemp)
trap 'cleanup; rm -f "$table"' EXIT
hyperfine --shell=none --warmup 10 --runs "${VESK_BENCH_RUNS:-200}" --style none --export-markdown "$table" \
  -n "LinuxPlatform window list" "$build/bench/bench_list_windows" \
  -n "LinuxPlatform running applications" "$build/bench/bench_list_windows --apps" \
  -n "LinuxPlatform, nothing listed" "$build/bench/bench_list_windows --none" \
  -n "wmctrl -lpG" "wmctrl -lpG" \
  -n "xwininfo -root -tree" "xwininfo -root -tree" \
  -n "/bin/true" "/bin/true"
cat "$table"

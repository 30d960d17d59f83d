#!/usr/bin/env bash
# paneroll next to the floor of its work on this platform and its peers, on
# one private desktop with the Qt fixture (two windows) and
# gtk3-widget-factory:
#
#   paneroll                    this build's (and, given, an older build's)
#   floor                       bench/paneroll/floor.c: the same X11 requests
#                               and accessibility bus calls in plain C (libxcb,
#                               libdbus), built here
#   floor --x11-only            the X11 half of it alone
#   wmctrl -lpG                 X11 properties only, no owner names
#   /bin/true                   the floor of any process
#
# Whole processes (hyperfine -N, 5 warm-up runs), then processor time
# (perf stat), then the requests each makes: X11 requests written, D-Bus
# messages sent (strace). Prints the machine and its load.
#
#   bench/paneroll/floor.sh [BUILD_DIR] [RUNS] [OLDER_PANEROLL]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
runs=${2:-50}
older=${3:-}
paneroll=$build/bin/paneroll
fixture=$build/tests/vesk-fixture
floor=$build/bench/paneroll/floor
for f in "$paneroll" "$fixture"; do
  if [ ! -x "$f" ]; then
    echo "not built: $f" >&2
    exit 1
  fi
done

if [ "${VESK_BENCH_INNER:-}" != 1 ]; then
  mkdir -p "$(dirname "$floor")"
  cc -O2 -Wall -Wextra -o "$floor" "$here/floor.c" $(pkg-config --cflags --libs xcb xcb-res dbus-1)
  echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores"
  echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
  VESK_BENCH_INNER=1 exec "$top/tests/desktop/run-in-desktop.sh" "$0" "$build" "$runs" "$older"
fi

groups=()
# Each application in a session of its own, ended as a whole group.
setsid "$fixture" --open-second --position 300,200 >/dev/null 2>&1 &
groups+=($!)
setsid gtk3-widget-factory >/dev/null 2>&1 &
groups+=($!)
trap 'for g in "${groups[@]}"; do kill -- -"$g" 2>/dev/null || true; done; wait' EXIT
for _ in $(seq 1 200); do
  [ "$("$paneroll" | jq '[.windows[] | select(.owner != "")] | length')" -ge 3 ] && break
  sleep 0.1
done
sleep 2

commands=(-n paneroll "$paneroll")
[ -n "$older" ] && commands+=(-n "paneroll (older build)" "$older")
commands+=(-n floor "$floor" -n "floor --x11-only" "$floor --x11-only" -n "wmctrl -lpG" "wmctrl -lpG" -n /bin/true /bin/true)

echo "paneroll lists $("$paneroll" | jq '.windows | length') windows ($("$paneroll" | jq -c '[.windows[].owner]')), floor: $("$floor"), wmctrl $(wmctrl -lpG | wc -l)"
[ -n "$older" ] && { [ "$("$older")" = "$("$paneroll")" ] && echo "older build: same reply" || echo "older build: reply differs"; }
json=$(mktemp)
hyperfine --style none -N --warmup 5 --runs "$runs" --export-json "$json" "${commands[@]}" >/dev/null 2>&1
echo "== whole process (hyperfine, $runs runs): median, fastest, mean, in ms"
jq -r '.results[] | "\(.command)\t\(.median * 1000 * 100 | round / 100)\t\(.min * 1000 * 100 | round / 100)\t\(.mean * 1000 * 100 | round / 100)"' "$json" |
  awk -F'\t' '{printf "%-24s median %6.2f  fastest %6.2f  mean %6.2f\n", $1, $2, $3, $4}'
rm -f "$json"

echo "== processor time (perf stat -r $runs, task-clock)"
for ((i = 1; i < ${#commands[@]}; i += 3)); do
  name=${commands[i]}
  read -r -a argv <<<"${commands[i + 1]}"
  printf '%-24s %s\n' "$name" "$(perf stat -r "$runs" -e task-clock -x, "${argv[@]}" 2>&1 >/dev/null | cut -d, -f1) ms"
done

echo "== requests (strace: X11 writes, D-Bus messages sent, connections)"
for ((i = 1; i < ${#commands[@]}; i += 3)); do
  name=${commands[i]}
  read -r -a argv <<<"${commands[i + 1]}"
  log=$(mktemp)
  strace -f -e trace=writev,sendmsg,connect -o "$log" "${argv[@]}" >/dev/null 2>&1 || true
  printf '%-24s X11 writes %s, D-Bus sends %s, connections %s\n' "$name" "$(grep -c 'writev(' "$log" || true)" \
    "$(grep -c 'sendmsg(' "$log" || true)" "$(grep -c 'connect(' "$log" || true)"
  rm -f "$log"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

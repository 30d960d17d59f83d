#!/usr/bin/env bash
# Our tools next to their peers on one private desktop, gtk3-widget-factory
# the target application (the Qt fixture the target of the guarded press):
#
#   uiscout '{}'                  /bin/true
#   paneroll                      wmctrl -lpG, xwininfo -root -tree
#   uiscout tree (depth 20,       atspi_tree_walk: a plain libatspi walk of
#     3000 elements)                the same facts (C, built here)
#   uiscout find (exact title,    pyatspi_find.py: a pyatspi breadth-first
#     role AXButton)                search for the same button
#   safepress guarded_press       (whole runs; the re-check alone through
#                                   safepress_recheck_bench when the build
#                                   has VESK_BENCHMARKS on)
#
# Whole processes, hyperfine medians (-N, no shell), then peak memory
# (/usr/bin/time -f %M), and where the time of a tree and a search goes
# (the application's processor time answering, the reader's, the wall time).
# Prints the machine and its load, the element counts
# each side reads, and a table of medians and ratios (ours / peer).
#
#   bench/peers/run.sh [BUILD_DIR] [RUNS]
#
# VESK_BENCH_BEFORE=<folder with an older build's three tools> adds their
# peak memory for the same requests, and their tree and search times.
#
# Then gtk4-widget-factory (which offers no bulk cache) on the same desktop:
# the whole tree timed (fewer runs: each takes about a second; in turns with
# the older build's when there is one), and, when the
# build has VESK_BENCHMARKS on, the floor the application itself sets
# (bench/atspi/atspi_call_floor: the same kinds of calls, pipelined, nothing
# else done) and uiscout with the bulk cache off (bench/atspi/uiscout_modes),
# whose replies must equal uiscout's.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
runs=${2:-30}
uiscout=$build/bin/uiscout
paneroll=$build/bin/paneroll
safepress=$build/bin/safepress
fixture=$build/tests/vesk-fixture
walker=$build/bench/peers/atspi_tree_walk
recheck=$build/bench/safepress/safepress_recheck_bench
for f in "$uiscout" "$paneroll" "$safepress" "$fixture"; do
  if [ ! -x "$f" ]; then
    echo "not built: $f" >&2
    exit 1
  fi
done

if [ "${VESK_BENCH_INNER:-}" != 1 ]; then
  mkdir -p "$(dirname "$walker")"
  cc -O2 -Wall -Wextra -o "$walker" "$here/atspi_tree_walk.c" $(pkg-config --cflags --libs atspi-2 gobject-2.0)
  echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores"
  echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
  VESK_BENCH_INNER=1 exec "$top/tests/desktop/run-in-desktop.sh" "$0" "$build" "$runs"
fi

out=$(mktemp -d /tmp/vesk-peers-XXXXXX)
groups=()
# Each application in a session of its own, ended as a whole group.
setsid gtk3-widget-factory >/dev/null 2>&1 &
groups+=($!)
setsid "$fixture" --position 900,60 >/dev/null 2>&1 &
groups+=($!)
trap 'for g in "${groups[@]}"; do kill -- -"$g" 2>/dev/null || true; done; wait; rm -rf "$out"' EXIT

app=gtk3-widget-factory
for _ in $(seq 1 200); do
  pid=$("$paneroll" | jq --arg a "$app" '[.windows[] | select(.owner == $a and .layer == 0)] | .[0].pid // empty')
  [ -n "$pid" ] && "$uiscout" "{\"operation\":\"find\",\"app\":\"$app\",\"role\":\"AXButton\"}" >/dev/null && break
  sleep 0.1
done
# Let the application finish starting (its bulk cache comes a little later).
sleep 3

status='{}'
tree="{\"operation\":\"tree\",\"app\":\"$app\",\"maxDepth\":20,\"maxNodes\":3000}"
# The target of the search: the last titled button in breadth-first order
# whose title no other button carries.
title=$("$uiscout" "{\"operation\":\"find\",\"app\":\"$app\",\"role\":\"AXButton\",\"limit\":1000,\"maxNodes\":5000,\"maxDepth\":20}" |
  jq -r '[.matches[] | .title // "" | select(. != "")] as $t
         | [$t[] | select(. as $x | [$t[] | select(. == $x)] | length == 1)] | last')
find=$(jq -nc --arg a "$app" --arg t "$title" '{operation: "find", app: $a, role: "AXButton", query: $t, exact: true,
                                                maxNodes: 5000, maxDepth: 20}')

echo "tree: uiscout $("$uiscout" "$tree" | jq '.nodes | length') elements, libatspi walk $("$walker" "$pid")"
echo "find \"$title\": uiscout visited $("$uiscout" "$find" | jq '.visited'), pyatspi visited $("$here/pyatspi_find.py" "$pid" "$title")"
echo "paneroll lists $("$paneroll" | jq '.windows | length') windows, wmctrl $(wmctrl -lpG | wc -l)"

# The guarded press on the fixture's counting button, from paneroll and
# uiscout replies as a caller builds it.
window=$("$paneroll" | jq -c '[.windows[] | select(.owner == "vesk-fixture" and .layer == 0)] | .[0]')
button=$("$uiscout" '{"operation":"find","app":"vesk-fixture","query":"press me","role":"AXButton","exact":true}' |
  jq -c '.matches[0]')
press=$(jq -nc --argjson w "$window" --argjson b "$button" '{
  operation: "guarded_press", app: $w.owner, expectedPid: $w.pid, expectedWindowId: $w.windowId,
  expectedBounds: $w.bounds, path: $b.path,
  expectedElement: ($b | {role, title} + (if has("description") then {description} else {} end)
                        + (if has("value") then {value} else {} end))}')
echo "guarded press: $("$safepress" "$press")"

bench() {
  local name=$1
  shift
  hyperfine --style basic -N --warmup 3 --runs "$runs" -i --export-json "$out/$name.json" "$@" >/dev/null
}
bench status -n "uiscout {}" "$uiscout '$status'" -n /bin/true /bin/true
bench windows -n paneroll "$paneroll" -n "wmctrl -lpG" "wmctrl -lpG" -n "xwininfo -root -tree" "xwininfo -root -tree"
bench tree -n "uiscout tree" "$uiscout '$tree'" -n "libatspi walk" "$walker $pid"
bench find -n "uiscout find" "$uiscout '$find'" -n "pyatspi search" "$here/pyatspi_find.py $pid '$title'"
bench press -n "safepress guarded_press" "$safepress '$press'"

python3 - "$out" <<'PY'
import json, sys, os
out = sys.argv[1]
rows = [("status", "uiscout {}", "/bin/true"),
        ("windows", "paneroll", "wmctrl -lpG"),
        ("windows", "paneroll", "xwininfo -root -tree"),
        ("tree", "uiscout tree", "libatspi walk"),
        ("find", "uiscout find", "pyatspi search"),
        ("press", "safepress guarded_press", None)]
med = {}
for group in {r[0] for r in rows}:
    for r in json.load(open(os.path.join(out, group + ".json")))["results"]:
        med[r["command"]] = (r["median"] * 1000, r["mean"] * 1000, r["stddev"] * 1000 if r["stddev"] else 0.0)
print("| ours | median (mean ± sd) | peer | median (mean ± sd) | ratio |")
print("|---|---|---|---|---|")
for _, ours, peer in rows:
    o = med[ours]
    cell = lambda m: f"{m[0]:.1f} ms ({m[1]:.1f} ± {m[2]:.1f})"
    if peer:
        p = med[peer]
        print(f"| {ours} | {cell(o)} | {peer} | {cell(p)} | {o[0] / p[0]:.2f}× |")
    else:
        print(f"| {ours} | {cell(o)} | | | |")
PY

# Where the time of a tree and of a search goes: the application's own
# processor time answering it (/proc/PID/schedstat over all its threads)
# next to the reader's and the wall time, per run, mean of 10. The
# application's share is a floor no reader of the same facts can go under.
/usr/bin/python3 - "$pid" "uiscout tree" "$uiscout '$tree'" "libatspi walk" "$walker $pid" \
  "uiscout find" "$uiscout '$find'" "pyatspi search" "$here/pyatspi_find.py $pid '$title'" <<'PY'
import os, resource, shlex, subprocess, sys, time
pid = sys.argv[1]
def app_seconds():
    total = 0
    for t in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{t}/schedstat") as f:
            total += int(f.read().split()[0])
    return total / 1e9
print("| run | wall | application's processor time | reader's processor time |")
print("|---|---|---|---|")
for name, command in zip(sys.argv[2::2], sys.argv[3::2]):
    n, wall, app, reader = 10, 0.0, 0.0, 0.0
    for _ in range(n):
        a0, r0, t0 = app_seconds(), resource.getrusage(resource.RUSAGE_CHILDREN), time.perf_counter()
        subprocess.run(shlex.split(command), stdout=subprocess.DEVNULL, check=False)
        wall += time.perf_counter() - t0
        r1 = resource.getrusage(resource.RUSAGE_CHILDREN)
        app += app_seconds() - a0
        reader += (r1.ru_utime + r1.ru_stime) - (r0.ru_utime + r0.ru_stime)
    print(f"| {name} | {wall / n * 1000:.1f} ms | {app / n * 1000:.1f} ms | {reader / n * 1000:.1f} ms |")
PY

peak() {
  /usr/bin/time -f %M -o "$out/peak" "$@" >/dev/null 2>&1 || true
  tail -1 "$out/peak"
}
echo "peak RSS (KiB): uiscout {} $(peak "$uiscout" "$status"), tree $(peak "$uiscout" "$tree"), find $(peak "$uiscout" "$find"); paneroll $(peak "$paneroll"); safepress $(peak "$safepress" "$press"); /bin/true $(peak /bin/true); wmctrl $(peak wmctrl -lpG); libatspi walk $(peak "$walker" "$pid"); pyatspi search $(peak "$here/pyatspi_find.py" "$pid" "$title")"
# An older build's tools beside them, same desktop, same minute.
if [ -n "${VESK_BENCH_BEFORE:-}" ]; then
  b=$VESK_BENCH_BEFORE
  echo "peak RSS (KiB), tools of $b: uiscout {} $(peak "$b/uiscout" "$status"), tree $(peak "$b/uiscout" "$tree"), find $(peak "$b/uiscout" "$find"); paneroll $(peak "$b/paneroll"); safepress $(peak "$b/safepress" "$press")"
fi

modes=$build/bench/atspi/uiscout_modes
floor=$build/bench/atspi/atspi_call_floor
if [ -x "$modes" ]; then
  for r in "$tree" "$find"; do
    same=no
    [ "$("$modes" no-bulk "$r")" == "$("$uiscout" "$r")" ] && same=yes
    echo "bulk cache off, same reply: $same ($(jq -r .operation <<<"$r"))"
  done
fi
before=()
if [ -n "${VESK_BENCH_BEFORE:-}" ]; then
  before=(-n "older uiscout tree" "$VESK_BENCH_BEFORE/uiscout '$tree'" -n "older uiscout find" "$VESK_BENCH_BEFORE/uiscout '$find'")
fi
if [ -x "$modes" ] || [ ${#before[@]} -gt 0 ]; then
  bulkOff=()
  [ -x "$modes" ] && bulkOff=(-n "tree, bulk cache off" "$modes no-bulk '$tree'" -n "find, bulk cache off" "$modes no-bulk '$find'")
  bench modes -n "uiscout tree" "$uiscout '$tree'" -n "uiscout find" "$uiscout '$find'" "${bulkOff[@]}" "${before[@]}"
  jq -r '.results[] | "  \(.command): median \(.median * 1000 | . * 10 | round / 10) ms, mean \(.mean * 1000 | . * 10 | round / 10) ms"' "$out/modes.json"
fi

setsid env GSK_RENDERER=cairo gtk4-widget-factory >/dev/null 2>&1 &
groups+=($!)
gtk4pid=$!
tree4='{"operation":"tree","app":"gtk4-widget-factory","maxDepth":20,"maxNodes":3000}'
for _ in $(seq 1 300); do
  [ "$("$uiscout" "$tree4" | jq '.nodes | length')" -gt 100 ] && break
  sleep 0.1
done
sleep 2
echo "gtk4-widget-factory tree: $("$uiscout" "$tree4" | jq '.nodes | length') elements"
runs4=$((runs < 10 ? runs : 10))
# GTK 4 answers more slowly in its first minutes: a few trees first, then
# the builds in turns (which goes first alternating), so that neither is
# favoured by when it runs.
for _ in 1 2 3; do "$uiscout" "$tree4" >/dev/null; done
gtk4tools=("$uiscout")
[ -n "${VESK_BENCH_BEFORE:-}" ] && gtk4tools+=("$VESK_BENCH_BEFORE/uiscout")
: >"$out/gtk4.txt"
for round in $(seq 1 "$runs4"); do
  order=("${gtk4tools[@]}")
  [ $((round % 2)) -eq 0 ] && [ "${#order[@]}" -eq 2 ] && order=("${order[1]}" "${order[0]}")
  for tool in "${order[@]}"; do
    t0=$(date +%s%N)
    "$tool" "$tree4" >/dev/null
    echo "$tool $(( ($(date +%s%N) - t0) / 1000 ))" >>"$out/gtk4.txt"
  done
done
for tool in "${gtk4tools[@]}"; do
  label="uiscout tree, GTK 4"
  [ "$tool" = "$uiscout" ] || label="older uiscout tree, GTK 4"
  awk -v t="$tool" '$1 == t { print $2 }' "$out/gtk4.txt" | sort -n |
    awk -v l="$label" '{ v[++n] = $1; s += $1 }
      END { m = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2;
            printf "  %s (in turns, %d runs): median %d ms, mean %d ms\n", l, n, m / 1000, s / n / 1000 }'
done
if [ -x "$floor" ]; then
  echo "the applications' own floor (atspi_call_floor):"
  echo "gtk3-widget-factory"; "$floor" "$pid" 10
  echo "gtk4-widget-factory"; "$floor" "$gtk4pid" 10
fi

if [ -x "$recheck" ]; then
  VESK_BENCH_REQUEST=$press "$recheck" --benchmark_filter=Linux --benchmark_min_time=3
else
  echo "re-check alone: configure with -DVESK_BENCHMARKS=ON and build safepress_recheck_bench"
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

#!/bin/bash
# Start-up cost of the three tools on one private desktop: whole-process
# times (hyperfine) of the cheapest run of each, with the session's buses
# and without any, next to /bin/true and next to the floor (floor.c: the
# same bus conversation as `uiscout {}` in plain C with libdbus alone, built
# here); processor time with perf stat, shared libraries loaded, the
# dynamic linker's relocation work and peak memory of each.
#
#   bash bench/startup/run.sh <folder with uiscout, safepress, paneroll> [runs] [<folder of an older build>]
#
# With a second folder, every row is measured for both builds in the same
# run ("before" the older one, "after" the first). Runs itself inside
# tests/desktop/run-in-desktop.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
bin=$(cd "${1:?folder with the three tools}" && pwd)
runs=${2:-50}
before=${3:+$(cd "$3" && pwd)}

if [[ -z "${VESK_STARTUP_INNER:-}" ]]; then
  floor_dir=$(mktemp -d /tmp/vesk-floor-XXXXXX)
  trap 'rm -rf "$floor_dir"' EXIT
  cc -O2 -Wall -Wextra -o "$floor_dir/floor" "$here/floor.c" $(pkg-config --cflags --libs dbus-1)
  # The floor carrying what the tools link beyond libdbus (loaded, never
  # called): the price of each library set at start-up.
  cc -O2 -o "$floor_dir/floor+xcb" "$here/floor.c" $(pkg-config --cflags dbus-1) \
    -Wl,--no-as-needed $(pkg-config --libs dbus-1 xcb xcb-res)
  cc -O2 -o "$floor_dir/floor+glib" "$here/floor.c" $(pkg-config --cflags dbus-1) \
    -Wl,--no-as-needed $(pkg-config --libs dbus-1 glib-2.0)
  cc -O2 -o "$floor_dir/floor+xcb+glib" "$here/floor.c" $(pkg-config --cflags dbus-1) \
    -Wl,--no-as-needed $(pkg-config --libs dbus-1 xcb xcb-res glib-2.0)
  echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores"
  echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
  VESK_STARTUP_INNER=1 VESK_STARTUP_FLOOR="$floor_dir/floor" \
    "$top/tests/desktop/run-in-desktop.sh" bash "$here/run.sh" "$bin" "$runs" "$before"
  echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
  exit 0
fi
floor=$VESK_STARTUP_FLOOR
# The accessibility registry starts on first use and prints as it does:
# started once here, it is up for every run measured.
"$bin/paneroll" >/dev/null 2>&1 || true

# The builds measured: label and folder.
builds=()
if [[ -n "$before" ]]; then builds+=("before" "$before"); fi
builds+=("after" "$bin")

echo "== shared libraries (ldd | wc -l)"
echo "floor $(ldd "$floor" | wc -l)"
echo "floor+xcb+glib $(ldd "$floor+xcb+glib" | wc -l)"
for ((i = 0; i < ${#builds[@]}; i += 2)); do
  for t in uiscout safepress paneroll; do echo "${builds[i]} $t $(ldd "${builds[i + 1]}/$t" | wc -l)"; done
done
echo "== dynamic linker (LD_DEBUG=statistics)"
ldstat() {
  echo "-- $1"
  shift
  LD_DEBUG=statistics "$@" 2>&1 >/dev/null | grep -E "total startup time|relocations|objects" | sed 's/^ *[0-9]*: *//'
}
ldstat floor "$floor"
for ((i = 0; i < ${#builds[@]}; i += 2)); do ldstat "${builds[i]} uiscout {}" "${builds[i + 1]}/uiscout" '{}'; done

# Processor time is steadier than wall time on a loaded machine; on a
# shared one the load still comes and goes, so the commands take turns:
# five rounds of runs/5 each, and the lowest mean of a round is reported
# (with the highest beside it).
echo "== processor time, $runs runs each in 5 rounds (perf stat task-clock, ms: lowest and highest round mean)"
names=() cmds=() envs=()
add() {
  names+=("$1") envs+=("$2")
  cmds+=("$(printf '%q ' "${@:3}")")
}
nobus_env='DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent XDG_RUNTIME_DIR=/nonexistent'
add '/bin/true' '' /bin/true
add 'floor' '' "$floor"
for extra in xcb glib xcb+glib; do add "floor+$extra" '' "$floor+$extra"; done
for ((i = 0; i < ${#builds[@]}; i += 2)); do
  b=${builds[i]} d=${builds[i + 1]}
  add "$b uiscout {}" '' "$d/uiscout" '{}'
  add "$b safepress {} (refused)" '' "$d/safepress" '{}'
  add "$b paneroll" '' "$d/paneroll"
  add "$b uiscout {} (no bus)" "$nobus_env" "$d/uiscout" '{}'
done
declare -A low high
per_round=$(((runs + 4) / 5))
for _ in 1 2 3 4 5; do
  for k in "${!names[@]}"; do
    # A refusal's non-zero status is what is measured, not a failure.
    ms=$({ eval "env ${envs[k]} perf stat -r $per_round -x, -e task-clock ${cmds[k]}" 2>&1 >/dev/null || true; } |
      awk -F, '/task-clock/ {print $1}')
    low[$k]=$(awk -v a="$ms" -v b="${low[$k]:-}" 'BEGIN {print (b == "" || a < b) ? a : b}')
    high[$k]=$(awk -v a="$ms" -v b="${high[$k]:-}" 'BEGIN {print (b == "" || a > b) ? a : b}')
  done
done
for k in "${!names[@]}"; do echo "${names[k]}: ${low[$k]} (highest ${high[$k]})"; done

table=$(mktemp)
trap 'rm -f "$table"' EXIT
commands=(-n '/bin/true' '/bin/true' -n 'floor' "$floor")
nobus=(-n '/bin/true' '/bin/true' -n 'floor (no bus)' "$floor")
for ((i = 0; i < ${#builds[@]}; i += 2)); do
  b=${builds[i]} d=${builds[i + 1]}
  commands+=(-n "$b uiscout {}" "$d/uiscout {}" -n "$b safepress {} (refused)" "$d/safepress {}" -n "$b paneroll" "$d/paneroll")
  nobus+=(-n "$b uiscout {} (no bus)" "$d/uiscout {}")
done
# -i: safepress refuses with a non-zero status, which is the run measured.
echo "== whole process, $runs runs each (hyperfine, ms)"
hyperfine -N -i -w 5 -r "$runs" --style none --export-markdown "$table" "${commands[@]}" >/dev/null 2>&1
cat "$table"
echo "== without any bus"
DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent XDG_RUNTIME_DIR=/nonexistent \
  hyperfine -N -i -w 5 -r "$runs" --style none --export-markdown "$table" "${nobus[@]}" >/dev/null 2>&1
cat "$table"

echo "== peak memory (/usr/bin/time -f %M, kB)"
mem=$(mktemp)
trap 'rm -f "$table" "$mem"' EXIT
peak() {
  local name=$1
  shift
  /usr/bin/time -f '%M' -o "$mem" "$@" >/dev/null 2>&1 || true
  printf '%s: %s\n' "$name" "$(tail -1 "$mem")"
}
peak '/bin/true' /bin/true
peak 'floor' "$floor"
for ((i = 0; i < ${#builds[@]}; i += 2)); do
  b=${builds[i]} d=${builds[i + 1]}
  peak "$b uiscout {}" "$d/uiscout" '{}'
  peak "$b safepress {} (refused)" "$d/safepress" '{}'
  peak "$b paneroll" "$d/paneroll"
done

#!/bin/bash
# Start-up cost of the three tools on one private desktop: whole-process
# times (hyperfine) of the cheapest run of each, with the session's buses
# and without any, next to /bin/true (wall time with hyperfine, processor
# time with perf stat); shared libraries loaded and the
# dynamic linker's relocation work for each.
#
#   bash bench/startup/run.sh <folder with uiscout, safepress, paneroll> [runs]
#
# Runs itself inside tests/desktop/run-in-desktop.sh.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
bin=$(cd "${1:?folder with the three tools}" && pwd)
runs=${2:-50}

if [[ -z "${VESK_STARTUP_INNER:-}" ]]; then
  exec "$top/tests/desktop/run-in-desktop.sh" env VESK_STARTUP_INNER=1 bash "$here/run.sh" "$bin" "$runs"
fi

echo "== shared libraries (ldd | wc -l)"
for t in uiscout safepress paneroll; do echo "$t $(ldd "$bin/$t" | wc -l)"; done
echo "== dynamic linker (LD_DEBUG=statistics, uiscout {})"
LD_DEBUG=statistics "$bin/uiscout" '{}' 2>&1 >/dev/null | grep -E "total startup time|relocations|objects" | sed 's/^ *[0-9]*: *//'
# Processor time is steadier than wall time on a loaded machine.
echo "== processor time, $runs runs each (perf stat task-clock, ms ± %)"
cpu() {
  local name=$1
  shift
  printf '%s: ' "$name"
  # A refusal's non-zero status is what is measured, not a failure.
  { perf stat -r "$runs" -x, -e task-clock "$@" 2>&1 >/dev/null || true; } | awk -F, '/task-clock/ {print $1 " ± " $4}'
}
cpu '/bin/true' /bin/true
cpu 'uiscout {}' "$bin/uiscout" '{}'
cpu 'safepress {} (refused)' "$bin/safepress" '{}'
cpu 'paneroll' "$bin/paneroll"
DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent XDG_RUNTIME_DIR=/nonexistent cpu 'uiscout {} (no bus)' "$bin/uiscout" '{}'
table=$(mktemp)
trap 'rm -f "$table"' EXIT
# -i: safepress refuses with a non-zero status, which is the run measured.
echo "== whole process, $runs runs each (hyperfine, ms)"
hyperfine -N -i -w 5 -r "$runs" --style none --export-markdown "$table" \
  -n '/bin/true' '/bin/true' \
  -n 'uiscout {}' "$bin/uiscout {}" \
  -n 'safepress {} (refused)' "$bin/safepress {}" \
  -n 'paneroll' "$bin/paneroll" >/dev/null 2>&1
cat "$table"
echo "== without any bus"
DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent XDG_RUNTIME_DIR=/nonexistent \
  hyperfine -N -i -w 5 -r "$runs" --style none --export-markdown "$table" \
  -n '/bin/true' '/bin/true' \
  -n 'uiscout {} (no bus)' "$bin/uiscout {}" >/dev/null 2>&1
cat "$table"

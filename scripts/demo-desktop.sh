#!/usr/bin/env bash
# The setup window operated from outside, the way a calling program uses the
# three tools: paneroll lists the windows, uiscout finds the window's language
# button, safepress verifies every identity against the live interface and
# presses it, and uiscout then reads the window's texts, now in Russian.
#
# Runs on the current X display when there is one with accessibility turned
# on, otherwise on a private virtual desktop that it starts and stops.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=${VESK_BIN:-$top/build/bin}
out=${VESK_DEMO_OUT:-$top/build/demo}

if [ "${VESK_DEMO_INNER:-}" != 1 ]; then
  if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1 ||
     [ "$("$bin/uiscout" '{"operation":"status"}' | jq -r .trusted)" != true ]; then
    echo "== starting a private virtual desktop"
    exec env VESK_DEMO_INNER=1 "$top/tests/desktop/run-in-desktop.sh" bash "${BASH_SOURCE[0]}"
  fi
fi

mkdir -p "$out"
show() { echo "\$ $1"; echo "$2" | jq -c . 2>/dev/null || echo "$2"; echo; }

# Polls "$@" (which prints something non-empty when ready) for up to 30 s.
poll() {
  local result i
  for i in $(seq 1 300); do
    result=$("$@" 2>/dev/null || true)
    if [ -n "$result" ]; then echo "$result"; return 0; fi
    sleep 0.1
  done
  return 1
}

echo "== opening the setup window"
"$bin/VESKSetup" &
setup_pid=$!
stop_setup() {
  if kill -0 "$setup_pid" 2>/dev/null; then kill "$setup_pid" 2>/dev/null || true; fi
  wait "$setup_pid" 2>/dev/null || true
}
trap stop_setup EXIT

setup_window() {
  "$bin/paneroll" | jq -c --argjson pid "$setup_pid" \
    '[.windows[] | select(.pid == $pid and .layer == 0)] | if length == 1 then .[0] else empty end'
}
find_button() {
  local label=$1
  "$bin/uiscout" "$(jq -cn --arg q "$label" \
    '{operation: "find", app: "VESKSetup", role: "AXButton", query: $q, exact: true}')" |
    jq -c 'select(.ok and (.matches | length) == 1) | .matches[0]'
}

window=$(poll setup_window) || { echo "the setup window did not appear" >&2; exit 1; }
show "paneroll   (the setup window among the windows on screen)" "$window"

button=$(poll find_button "Русский") || { echo "the language button was not found" >&2; exit 1; }
show "uiscout '{\"operation\":\"find\",\"app\":\"VESKSetup\",\"role\":\"AXButton\",\"query\":\"Русский\",\"exact\":true}'" "$button"

request=$(jq -cn --argjson w "$window" --argjson b "$button" '{
  operation: "guarded_press",
  app: "VESKSetup",
  expectedPid: $w.pid,
  expectedWindowId: $w.windowId,
  expectedBounds: $w.bounds,
  path: $b.path,
  expectedElement: ($b | {role, title, description, value} | with_entries(select(.value != null)))
}')
status=0
reply=$("$bin/safepress" "$request") || status=$?
show "safepress '$request'   (exit $status)" "$reply"
[ "$status" -eq 0 ] || { echo "the guarded press was refused" >&2; exit 1; }

# The press is delivered asynchronously; wait until the window shows it.
poll find_button "English" >/dev/null || { echo "the window did not switch language" >&2; exit 1; }
texts=$("$bin/uiscout" '{"operation":"find","app":"VESKSetup","role":"AXStaticText","limit":100}' |
  jq -c '[.matches[].title | select(. != null)]')
show "uiscout '{\"operation\":\"find\",\"app\":\"VESKSetup\",\"role\":\"AXStaticText\",\"limit\":100}'   (the window's texts, now Russian)" "$texts"
echo "$texts" | jq -e 'index("Подключите этот Mac") != null' >/dev/null ||
  { echo "the window's texts are not Russian" >&2; exit 1; }

shot="$out/setup-window-russian.png"
import -window root "$shot"
echo "== screenshot: $shot"

reply=$("$bin/uiscout" '{"operation":"terminate","app":"VESKSetup"}' || true)
show "uiscout '{\"operation\":\"terminate\",\"app\":\"VESKSetup\"}'" "$reply"
for _ in $(seq 1 50); do kill -0 "$setup_pid" 2>/dev/null || break; sleep 0.1; done
echo "== done"

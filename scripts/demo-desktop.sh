#!/usr/bin/env bash
# The setup window operated from outside, the way a calling program uses the
# three tools: paneroll lists the windows, uiscout types a pairing code into
# the code field, safepress verifies every identity against the live
# interface and presses "Connect & install", uiscout reads the outcome; then
# safepress presses the language button and uiscout reads the window's
# texts, now in Russian. The install goes into a throw-away home folder.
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
install_home=$(mktemp -d /tmp/vesk-demo-home.XXXXXX)
HOME=$install_home "$bin/VESKSetup" &
setup_pid=$!
stop_setup() {
  if kill -0 "$setup_pid" 2>/dev/null; then kill "$setup_pid" 2>/dev/null || true; fi
  wait "$setup_pid" 2>/dev/null || true
  rm -rf "$install_home"
}
trap stop_setup EXIT

setup_window() {
  "$bin/paneroll" | jq -c --argjson pid "$setup_pid" \
    '[.windows[] | select(.pid == $pid and .layer == 0)] | if length == 1 then .[0] else empty end'
}
find_one() {
  local role=$1 label=$2
  "$bin/uiscout" "$(jq -cn --arg r "$role" --arg q "$label" \
    '{operation: "find", app: "VESKSetup", role: $r, query: $q, exact: ($q != "")}')" |
    jq -c 'select(.ok and (.matches | length) == 1) | .matches[0]'
}
find_button() { find_one AXButton "$1"; }
enabled_button() { find_button "$1" | jq -c 'select(.enabled)'; }

# A guarded press of the button described by uiscout's element $1.
guarded_press() {
  local request reply status=0
  request=$(jq -cn --argjson w "$window" --argjson b "$1" '{
    operation: "guarded_press",
    app: "VESKSetup",
    expectedPid: $w.pid,
    expectedWindowId: $w.windowId,
    expectedBounds: $w.bounds,
    path: $b.path,
    expectedElement: ($b | {role, title, description, value} | with_entries(select(.value != null)))
  }')
  reply=$("$bin/safepress" "$request") || status=$?
  show "safepress '$request'   (exit $status)" "$reply"
  [ "$status" -eq 0 ] || { echo "the guarded press was refused" >&2; exit 1; }
}

window=$(poll setup_window) || { echo "the setup window did not appear" >&2; exit 1; }
show "paneroll   (the setup window among the windows on screen)" "$window"

field=$(poll find_one AXTextField "") || { echo "the code field was not found" >&2; exit 1; }
request=$(jq -cn --argjson f "$field" '{operation: "set_value", app: "VESKSetup", path: $f.path, value: "AB-12"}')
reply=$("$bin/uiscout" "$request")
show "uiscout '$request'   (the code typed in through the field's editing interface)" "$reply"
echo "$reply" | jq -e .ok >/dev/null || { echo "the code field did not take the code" >&2; exit 1; }

install=$(poll enabled_button "Connect & install") || { echo "the install button did not come alive" >&2; exit 1; }
show "uiscout '{\"operation\":\"find\",\"app\":\"VESKSetup\",\"role\":\"AXButton\",\"query\":\"Connect & install\",\"exact\":true}'" "$install"
guarded_press "$install"

outcome=$(poll find_one AXStaticText "You're connected!") || { echo "the install did not succeed" >&2; exit 1; }
show "uiscout '{\"operation\":\"find\",\"app\":\"VESKSetup\",\"role\":\"AXStaticText\",\"query\":\"You're connected!\",\"exact\":true}'   (the outcome)" "$outcome"
echo "installed: $(find "$install_home/.vesk" -type f | sed "s|$install_home|~|" | tr '\n' ' ')"
echo

button=$(poll find_button "Русский") || { echo "the language button was not found" >&2; exit 1; }
show "uiscout '{\"operation\":\"find\",\"app\":\"VESKSetup\",\"role\":\"AXButton\",\"query\":\"Русский\",\"exact\":true}'" "$button"
guarded_press "$button"

# The press is delivered asynchronously; wait until the window shows it.
poll find_button "English" >/dev/null || { echo "the window did not switch language" >&2; exit 1; }
texts=$("$bin/uiscout" '{"operation":"find","app":"VESKSetup","role":"AXStaticText","limit":100}' |
  jq -c '[.matches[].title | select(. != null)]')
show "uiscout '{\"operation\":\"find\",\"app\":\"VESKSetup\",\"role\":\"AXStaticText\",\"limit\":100}'   (the window's texts, now Russian)" "$texts"
echo "$texts" | jq -e 'index("Вы подключены!") != null' >/dev/null ||
  { echo "the window's texts are not Russian" >&2; exit 1; }

shot="$out/setup-window-russian.png"
import -window root "$shot"
echo "== screenshot: $shot"

reply=$("$bin/uiscout" '{"operation":"terminate","app":"VESKSetup"}' || true)
show "uiscout '{\"operation\":\"terminate\",\"app\":\"VESKSetup\"}'" "$reply"
for _ in $(seq 1 50); do kill -0 "$setup_pid" 2>/dev/null || break; sleep 0.1; done
echo "== done"

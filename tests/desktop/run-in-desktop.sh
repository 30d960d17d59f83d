#!/usr/bin/env bash
# run-in-desktop.sh COMMAND [ARG...]
#
# Runs COMMAND on a private virtual desktop and exits with its status:
#   * its own X display (Xvfb, 1280x1024x24, first free number from 120 up),
#   * its own session bus (dbus-run-session), with accessibility turned on,
#   * the openbox window manager (EWMH: client list, active window, PIDs),
#   * its own HOME and XDG_RUNTIME_DIR under /tmp, removed afterwards.
#
# Everything it starts is stopped by pid on every way out (normal end,
# failure, Ctrl-C, SIGTERM), and several runs can go on side by side: each
# claims a display through the X server's own lock file and checks that the
# lock is its own before using it.
#
# Environment:
#   VESK_DESKTOP_TIMEOUT  seconds to wait for each part to come up (default 30)
#   VESK_DESKTOP_FIRST    first display number to try (default 120)
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $(basename "$0") COMMAND [ARG...]" >&2
  exit 2
fi

timeout_s=${VESK_DESKTOP_TIMEOUT:-30}
first_display=${VESK_DESKTOP_FIRST:-120}
self=$(readlink -f "${BASH_SOURCE[0]}")

say() { echo "run-in-desktop: $*" >&2; }

# Polls `$@` every 50 ms until it succeeds or the timeout passes.
wait_for() {
  local what=$1; shift
  local deadline=$((SECONDS + timeout_s))
  until "$@" >/dev/null 2>&1; do
    if ((SECONDS >= deadline)); then
      say "timed out waiting for $what"
      return 1
    fi
    sleep 0.05
  done
}

session_gone() { ! kill -0 "$1" 2>/dev/null; }

stop_pid() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  local i
  for i in $(seq 1 60); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null || true; return 0; }
    sleep 0.05
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# ---------------------------------------------------------------------------
# Inner half: runs inside the private session bus, with DISPLAY set.
# ---------------------------------------------------------------------------
if [ "${VESK_DESKTOP_INNER:-}" = 1 ]; then
  unset VESK_DESKTOP_INNER
  echo $$ >"$VESK_DESKTOP_WORK/inner.pid"
  unset VESK_DESKTOP_WORK
  stdout_fd=$VESK_DESKTOP_STDOUT_FD
  unset VESK_DESKTOP_STDOUT_FD
  wm_pid=""
  cmd_pid=""
  inner_cleanup() {
    trap - EXIT INT TERM HUP
    stop_pid "$cmd_pid"
    stop_pid "$wm_pid"
  }
  trap inner_cleanup EXIT
  trap 'exit 143' TERM
  trap 'exit 130' INT
  trap 'exit 129' HUP

  openbox --sm-disable >"$HOME/openbox.log" 2>&1 &
  wm_pid=$!
  wm_ready() {
    local id
    id=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | awk '{print $NF}')
    [[ "$id" == 0x* ]] && xprop -id "$id" _NET_WM_NAME >/dev/null 2>&1
  }
  if ! wait_for "the window manager" wm_ready; then
    cat "$HOME/openbox.log" >&2
    exit 1
  fi

  enable_a11y() {
    dbus-send --session --dest=org.a11y.Bus --print-reply /org/a11y/bus \
      org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:true
  }
  wait_for "the accessibility bus" enable_a11y

  # The command runs in the background so that a signal to this shell is
  # handled at once rather than after the command ends. Its standard output
  # is the caller's, kept apart from the session's daemons, which print to
  # theirs.
  "$@" <&0 >&"$stdout_fd" {stdout_fd}>&- &
  cmd_pid=$!
  status=0
  wait "$cmd_pid" || status=$?
  cmd_pid=""
  exit "$status"
fi

# ---------------------------------------------------------------------------
# Outer half: the display, the folders and the session bus.
# ---------------------------------------------------------------------------
work=""
xvfb_pid=""
session_pid=""
cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  # Ending the inner half ends the session: dbus-run-session then stops its
  # bus daemon itself. Only when that half never started is the session
  # process stopped directly.
  if [ -n "$session_pid" ]; then
    if [ -s "$work/inner.pid" ]; then
      stop_pid "$(cat "$work/inner.pid")"
      wait_for "the session to end" session_gone "$session_pid" || true
    fi
    stop_pid "$session_pid"
  fi
  stop_pid "$xvfb_pid"
  if [ -n "$work" ]; then
    rm -rf -- "$work"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

work=$(mktemp -d /tmp/vesk-desktop.XXXXXXXX)
chmod 700 "$work"
mkdir -m 700 "$work/home" "$work/runtime"

# The lock file holds the server's pid; only a lock naming our own server
# proves the display is ours (another run may have won the race for it).
lock_is_ours() {
  local n=$1 pid=$2
  [ -f "/tmp/.X$n-lock" ] && [ "$(tr -d ' \n' <"/tmp/.X$n-lock")" = "$pid" ]
}

display_up() {
  local n=$1 pid=$2
  kill -0 "$pid" 2>/dev/null && lock_is_ours "$n" "$pid" &&
    [ -S "/tmp/.X11-unix/X$n" ] && xdpyinfo -display ":$n" >/dev/null 2>&1
}

# Runs of this script take turns at choosing and starting a display, so two
# of them never start servers for the same number.
exec {pick_fd}>>/tmp/.vesk-desktop-pick.lock
if ! flock -w "$timeout_s" "$pick_fd"; then
  say "timed out waiting for another run to start its display"
  exit 1
fi

display=""
n=$first_display
while [ -z "$display" ]; do
  if ((n > first_display + 200)); then
    say "no free display number from $first_display up"
    exit 1
  fi
  if [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; then
    n=$((n + 1))
    continue
  fi
  # -noreset: without it the server resets when its last client leaves (the
  # readiness probe below), and a client connecting during the reset fails.
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  deadline=$((SECONDS + timeout_s))
  while :; do
    if display_up "$n" "$xvfb_pid"; then
      display=":$n"
      break
    fi
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
      # Lost the race for this number (or the server failed): next one.
      wait "$xvfb_pid" 2>/dev/null || true
      xvfb_pid=""
      n=$((n + 1))
      break
    fi
    if ((SECONDS >= deadline)); then
      say "timed out waiting for Xvfb on :$n"
      cat "$work/xvfb.log" >&2 || true
      exit 1
    fi
    sleep 0.05
  done
done

flock -u "$pick_fd"
exec {pick_fd}>&-

# Everything the session bus and the accessibility bus launcher see must be
# set before the bus starts; otherwise the accessibility bus address ends up
# under the shared home folder and parallel runs can meet on one bus.
export DISPLAY=$display
export HOME=$work/home
export XDG_RUNTIME_DIR=$work/runtime
export XDG_CONFIG_HOME=$HOME/.config
export XDG_CACHE_HOME=$HOME/.cache
export XDG_DATA_HOME=$HOME/.local/share
export XDG_SESSION_TYPE=x11
export GSETTINGS_BACKEND=memory
export NO_AT_BRIDGE=0
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export QT_ACCESSIBILITY=1
export QT_QPA_PLATFORM=xcb
export GDK_BACKEND=x11
unset WAYLAND_DISPLAY SWAYSOCK DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS SESSION_MANAGER

# The bus daemons started in the session (and the services they start)
# write to the session's standard output: send that to standard error, and
# hand the caller's standard output to the command through another fd.
exec {stdout_fd}>&1
export VESK_DESKTOP_STDOUT_FD=$stdout_fd
VESK_DESKTOP_INNER=1 VESK_DESKTOP_WORK=$work dbus-run-session -- "$self" "$@" <&0 >&2 &
session_pid=$!
status=0
wait "$session_pid" || status=$?
session_pid=""
exit "$status"

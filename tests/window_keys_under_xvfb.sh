#!/usr/bin/env bash
# The window as users expect it, on a virtual X display with a window manager: the title names
# the program, the adapter, the mode and the frame rate; F11 and Alt+Enter toggle full screen
# and the run goes on; in mode 13h the process makes no more frames than the window refreshes
# and stays under one core (it waits for the refresh); a key then ends the run with status 1.
set -euo pipefail
program=${1:?usage: window_keys_under_xvfb.sh PROGRAM}

. "$(dirname "$0")/xvfb.sh"
start_xvfb
pids=("$xvfb")
trap 'kill "${pids[@]}" 2>/dev/null || true; stop_xvfb' EXIT
start_window_manager
pids+=("$window_manager")

fail() { echo "$*"; exit 1; }

# The program's window, found anew each time: the window an SDL program shows first can be
# replaced by another as it sets up its renderer, so an id kept from the start may go stale.
find_window() {
  local found=""
  for _ in $(seq 100); do
    found=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | tail -n 1 || true)
    [ -n "$found" ] && break
    sleep 0.1
  done
  if [ -z "$found" ] && ! kill -0 "$pid" 2>/dev/null; then
    local status=0
    wait "$pid" || status=$?
    fail "the program ended with status $status while its window was still wanted"
  fi
  [ -n "$found" ] || fail "no window appeared"
  window=$found
}

# A key sent to the program's window; sent again (to the window found anew) only if it could
# not be sent while the program runs on, so that a toggle is never pressed twice.
press() {
  for _ in $(seq 5); do
    find_window
    # Through the X server's test extension to the focused window, as a keyboard types: a
    # key sent as an event to the window alone leaves the server's keyboard without the
    # modifier, and the toolkit, reading that keyboard again on a focus change, loses Alt.
    xdotool windowactivate --sync "$window" >/dev/null 2>&1 &&
      xdotool key "$1" 2>/dev/null && return 0
    # A key that ends the run (a fault here) fails to send its release: the check after the
    # press tells so.
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.2
  done
  fail "could not press $1 in the window"
}

# Starts the program on an adapter; sets pid and window.
start() {
  "$program" --display window --adapter "$1" &
  pid=$!
  pids+=("$pid")
  find_window
  xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
}

# Waits for a title with a measured frame rate and checks its start.
title_is() {
  local title=""
  for _ in $(seq 100); do
    find_window
    title=$(xdotool getwindowname "$window" 2>/dev/null || true)
    [[ "$title" == *" fps" ]] && break
    sleep 0.1
  done
  [[ "$title" =~ ^$1\ -\ [0-9]+\ fps$ ]] || fail "title '$title', expected '$1 - N fps'"
  echo "title: $title"
}

fullscreen() { kill -0 "$pid" 2>/dev/null && find_window && xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN; }
# Waits up to 5 s for the window manager to put the window in the state asked (yes or no).
becomes_fullscreen() {
  for _ in $(seq 50); do
    if fullscreen; then [ "$1" = yes ] && return 0; else [ "$1" = no ] && return 0; fi
    sleep 0.1
  done
  return 1
}

ends_with_status_1() {
  kill -0 "$pid" 2>/dev/null || fail "the program ended before the key press"
  # The key is pressed again until the run ends: a press can be refused while the window is
  # being mapped or replaced (BadWindow), which says nothing about the program.
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    window=$(xdotool search --pid "$pid" 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && xdotool key --window "$window" space >/dev/null 2>&1 || true
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "the program did not end after the key press"
  local status=0
  wait "$pid" || status=$?
  [ "$status" -eq 1 ] || fail "exit status $status, expected 1"
}

name=$(basename "$program")
start vga
title_is "$name - vga - 13h 320x200"
# CPU time over 5 s, from /proc/PID/stat (user + system, in clock ticks).
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
before=$(ticks)
sleep 5
after=$(ticks)
per_core=$(awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.2f", t / hz / 5 }')
find_window
fps=$(xdotool getwindowname "$window" 2>/dev/null | grep -o '[0-9]* fps$' | cut -d' ' -f1 || true)
[[ "$fps" =~ ^[0-9]+$ ]] || fail "no frame rate in the window's title"
echo "mode 13h in a window: $per_core of one core, $fps fps"
# Unpaced, the loop makes several times the 70 frames a second the window shows, on one core
# or more; paced, it sleeps between refreshes. A slow or busy machine raises the paced run's
# share of a core, never its rate, so the rate tells an unpaced loop apart, and the share
# only a loop busy all the time (one that spins while it waits).
[ "$fps" -le 80 ] || fail "mode 13h makes $fps frames a second, more than the window's refresh"
awk -v c="$per_core" 'BEGIN { exit !(c < 0.9) }' || fail "mode 13h takes $per_core of a core"

# Alt+Enter first, while the window has held the focus for a while: the keys are sent as
# events to the window, and a focus change during the full-screen switch makes the toolkit
# read the real keyboard again, where no Alt is held, so a later Alt+Enter could arrive as a
# plain Enter. F11 has no modifier to lose.
press alt+Return
becomes_fullscreen yes || fail "Alt+Enter did not make the window full screen"
sleep 1  # time for the program to take the key, were it to end the run
kill -0 "$pid" 2>/dev/null || fail "Alt+Enter ended the run"
press F11
becomes_fullscreen no || fail "F11 did not leave full screen"
sleep 1  # time for the program to take the key, were it to end the run
kill -0 "$pid" 2>/dev/null || fail "F11 ended the run"
ends_with_status_1

start bochs
title_is "$name - bochs - 140h 320x200x32"
ends_with_status_1
echo "window: title, full screen toggled and back, paced in mode 13h, ended by a key with status 1"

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
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT
openbox >/dev/null 2>&1 &
pids+=($!)
# The window manager is up once it names its check window on the root.
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

fail() { echo "$*"; exit 1; }

# Starts the program on an adapter; sets pid and window.
start() {
  "$program" --display window --adapter "$1" &
  pid=$!
  pids+=("$pid")
  window=""
  for _ in $(seq 100); do
    window=$(xdotool search --pid "$pid" 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || fail "no window appeared"
  xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
}

# Waits for a title with a measured frame rate and checks its start.
title_is() {
  local title=""
  for _ in $(seq 100); do
    title=$(xdotool getwindowname "$window")
    [[ "$title" == *" fps" ]] && break
    sleep 0.1
  done
  [[ "$title" =~ ^$1\ -\ [0-9]+\ fps$ ]] || fail "title '$title', expected '$1 - N fps'"
  echo "title: $title"
}

fullscreen() { xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN; }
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
fps=$(xdotool getwindowname "$window" | grep -o '[0-9]* fps$' | cut -d' ' -f1)
echo "mode 13h in a window: $per_core of one core, $fps fps"
# Unpaced, the loop makes several times the 70 frames a second the window shows, on one core
# or more; paced, it sleeps between refreshes. A slow or busy machine raises the paced run's
# share of a core, never its rate, so the rate tells an unpaced loop apart, and the share
# only a loop busy all the time (one that spins while it waits).
[ "$fps" -le 80 ] || fail "mode 13h makes $fps frames a second, more than the window's refresh"
awk -v c="$per_core" 'BEGIN { exit !(c < 0.9) }' || fail "mode 13h takes $per_core of a core"

xdotool key --window "$window" F11
becomes_fullscreen yes || fail "F11 did not make the window full screen"
sleep 1  # time for the program to take the key, were it to end the run
kill -0 "$pid" 2>/dev/null || fail "F11 ended the run"
xdotool key --window "$window" alt+Return
becomes_fullscreen no || fail "Alt+Enter did not leave full screen"
sleep 1  # time for the program to take the key, were it to end the run
kill -0 "$pid" 2>/dev/null || fail "Alt+Enter ended the run"
ends_with_status_1

start bochs
title_is "$name - bochs - 140h 320x200x32"
ends_with_status_1
echo "window: title, full screen toggled and back, paced in mode 13h, ended by a key with status 1"

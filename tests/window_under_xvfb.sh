#!/usr/bin/env bash
# Runs a program in a window on a virtual X display, presses a key in the window with xdotool
# and checks that the run ends with status 1. WINDOW_NAME, when set, names the window of an
# emulator that does not say whose it is (Bochs's X window has no _NET_WM_PID). TITLE, when
# set, is what the window's title must begin with.
set -euo pipefail
program=${1:?usage: window_under_xvfb.sh PROGRAM [ARGS...]}
shift

. "$(dirname "$0")/xvfb.sh"
start_xvfb
trap stop_xvfb EXIT

"$program" --display window "$@" &
pid=$!
window=""
# Waited for as long as a loaded machine may take to start an emulator: a net, not a speed.
for _ in $(seq 600); do
  # The program's window, or its child's (a runner's emulator).
  for owner in "$pid" $(pgrep -P "$pid" || true); do
    window=$(xdotool search --onlyvisible --pid "$owner" 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
  done
  [ -n "$window" ] && break
  if [ -n "${WINDOW_NAME:-}" ]; then
    window=$(xdotool search --onlyvisible --name "^$WINDOW_NAME" 2>/dev/null | head -n 1 || true)
    owner=emulator
    [ -n "$window" ] && break
  fi
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "no window appeared"; kill "$pid" 2>/dev/null || true; exit 1
fi
if [ -n "${TITLE:-}" ]; then
  title=$(xdotool getwindowname "$window" 2>/dev/null || true)
  if [[ "$title" != "$TITLE"* ]]; then
    echo "title '$title', expected it to begin with '$TITLE'"; kill "$pid" 2>/dev/null || true; exit 1
  fi
  echo "title: $title"
fi
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || xdotool windowfocus "$window" || true
# A window may show before its program reads keys (an emulator's guest still booting): the key
# is pressed again every 2 s until the run ends, a minute at most.
for _ in $(seq 30); do
  if [ "$owner" = "$pid" ]; then
    # The release fails once the key has ended the run and the window is gone.
    xdotool key --window "$window" space 2>/dev/null || true
  else
    # An emulator's window ignores sent events: the key goes through XTEST to the focus.
    xdotool key space || true
  fi
  for _ in $(seq 20); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null || break
done

status=0
if kill -0 "$pid" 2>/dev/null; then
  echo "the program did not end after the key press"; kill "$pid"; exit 1
fi
wait "$pid" || status=$?
if [ "$status" -ne 1 ]; then echo "exit status $status, expected 1"; exit 1; fi
echo "window run ended by a key press with status 1"

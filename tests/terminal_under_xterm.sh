#!/usr/bin/env bash
# Runs a program with --display terminal --terminal-pixels sixel in xterm, as a VT340 (which
# draws sixels), on a virtual X display, at three sizes: 100x32, and 120x40 and 200x60, whose
# windows are larger than the 1000 x 1000 pixels of sixel image xterm shows by default. Each
# time the screen must come up as an image finer than the character cells, a key must end the
# run with status 1, and the window must be back to text.
set -euo pipefail
program=${1:?usage: terminal_under_xterm.sh PROGRAM [ARGS...]}
shift

work=$(mktemp -d)
. "$(dirname "$0")/xvfb.sh"
# Room for a 200x60 xterm of 10-point cells.
start_xvfb 2048x1536
trap 'stop_xvfb; rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

printf '%q ' "$program" --display terminal --terminal-pixels sixel "$@" >"$work/command"

# What the window shows, as a verdict on its pixels: the middle of the window, where the
# 4:3 picture is, must change colour every few pixels (the screen's own pixels, not 10-pixel
# cells) in many shades.
look() {
  xwd -root -silent >"$work/screen.xwd"
  python3 - "$work/screen.xwd" "$1" "$width" "$height" <<'PYTHON'
import struct, sys
data = open(sys.argv[1], "rb").read()
header = struct.unpack(">25I", data[:100])
size, line = header[0], header[12]
first = size + header[19] * 12
middle_x, middle_y = int(sys.argv[3]) // 2, int(sys.argv[4]) // 2
def pixel(x, y):
    at = first + y * line + 4 * x
    return data[at:at + 3]
rows = range(middle_y - 100, middle_y + 100, 7)
runs, changes, shades = 0, 0, set()
for y in rows:
    row = [pixel(x, y) for x in range(middle_x - 200, middle_x + 200)]
    shades.update(row)
    changes += sum(1 for a, b in zip(row, row[1:]) if a != b)
    runs += 1
mean_run = 400 * runs / max(changes + runs, 1)
fine = mean_run < 5 and len(shades) > 64
blank = len(shades) <= 2
want = sys.argv[2]
with open(sys.argv[1] + ".seen", "w") as seen:
    seen.write(f"{len(shades)} shades, a colour change every {mean_run:.1f} pixels\n")
sys.exit(0 if (fine if want == "picture" else blank) else 1)
PYTHON
}

# Waits up to 30 s for the window to show what look checks: the terminal draws in its own
# time, and on a loaded machine xterm was once seen to take longer than 10 s.
shows() {
  for _ in $(seq 150); do look "$1" && return 0; sleep 0.2; done
  return 1
}

# What the last look saw, and whether the program is still running.
seen() {
  local ended="still running"
  [ -s "$work/status" ] && ended="ended with status $(cat "$work/status")"
  echo "(last seen: $(cat "$work/screen.xwd.seen" 2>/dev/null || echo nothing); the program $ended)"
}

# The first program to use the fonts on a fresh machine builds fontconfig's cache, which can
# take longer than xterm's window is waited for below: build it here.
fc-match Monospace >/dev/null 2>&1 || true
# xterm cannot open the display when HOME is unset (as it may be under CI).
export HOME=${HOME:-$work}

for geometry in 100x32 120x40 200x60; do
  rm -f "$work/status"
  xterm -ti vt340 -xrm 'XTerm*numColorRegisters: 1024' -xrm 'XTerm*allowSendEvents: true' \
    -geometry "$geometry+0+0" -fa Monospace -fs 10 \
    -e sh -c "$(cat "$work/command"); echo \$? >$work/status; exec sleep 60" 2>"$work/xterm.err" &
  xterm_pid=$!
  window=""
  for _ in $(seq 300); do
    window=$(xdotool search --pid "$xterm_pid" 2>/dev/null | head -n 1) && [ -n "$window" ] && break
    kill -0 "$xterm_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$window" ]; then
    kill -0 "$xterm_pid" 2>/dev/null && state="still running after 30 s" || state="ended"
    fail "$geometry: no xterm window (xterm $state; it said: $(tr '\n' ' ' <"$work/xterm.err"))"
  fi
  eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^(WIDTH|HEIGHT)=')"
  width=$WIDTH height=$HEIGHT

  shows picture || fail "$geometry: no picture finer than the cells in the xterm $(seen)"
  xdotool key --window "$window" x 2>/dev/null
  for _ in $(seq 100); do [ -s "$work/status" ] && break; sleep 0.1; done
  [ -s "$work/status" ] || fail "$geometry: the program did not end after the key press"
  status=$(cat "$work/status")
  [ "$status" -eq 1 ] || fail "$geometry: exit status $status, expected 1"
  shows text || fail "$geometry: the picture is still on the screen after the run $(seen)"
  kill "$xterm_pid" 2>/dev/null || true
  wait "$xterm_pid" 2>/dev/null || true
  echo "sixels in a ${geometry} xterm (${width}x${height} pixels): the picture finer than the cells, ended by a key with status 1, text back"
done

#!/usr/bin/env bash
# Where the window's picture goes, on an 800x600 virtual X display without a window manager
# and then with one: the first window fits the screen; in every state (as opened, resized,
# full screen by F11 and back, started full screen, and by whole factors in a window smaller
# than 1:1) the picture is the largest 4:3 one, centred in the window.
set -euo pipefail
program=${1:?usage: window_picture_under_xvfb.sh PROGRAM}

work=$(mktemp -d)
. "$(dirname "$0")/xvfb.sh"
start_xvfb 800x600
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; stop_xvfb; rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

# The picture's box in the window's own pixels (what is not black), as "X Y W H", and the
# window's size.
picture_box() {
  xwd -id "$window" -silent >"$work/window.xwd" 2>/dev/null || return 1
  python3 - "$work/window.xwd" <<'PYTHON'
import struct, sys
data = open(sys.argv[1], "rb").read()
header = struct.unpack(">25I", data[:100])
size, width, height, bits, line = header[0], header[4], header[5], header[11], header[12]
first = size + header[19] * 12
step = bits // 8
xs, ys = [], []
for y in range(height):
    row = data[first + y * line:first + y * line + step * width]
    lit = [x for x in range(width) if row[step * x:step * x + 3] != b"\0\0\0"]
    if lit:
        xs += [lit[0], lit[-1]]
        ys.append(y)
if not xs:
    print(f"0 0 0 0 {width} {height}")
else:
    print(f"{min(xs)} {min(ys)} {max(xs) - min(xs) + 1} {max(ys) - min(ys) + 1} {width} {height}")
PYTHON
}

# Waits up to 10 s for the picture to be the largest 4:3 one centred in the window (within a
# pixel, as the halving rounds), and for the window to be W x H if given.
picture_fits() {
  local what=$1 want_w=${2:-} want_h=${3:-} box=""
  for _ in $(seq 50); do
    find_window
    box=$(picture_box) || { sleep 0.2; continue; }
    read -r x y w h ww wh <<<"$box"
    if python3 - "$x" "$y" "$w" "$h" "$ww" "$wh" "${want_w:-$ww}" "${want_h:-$wh}" <<'PYTHON'; then
import sys
x, y, w, h, ww, wh, want_w, want_h = map(int, sys.argv[1:])
fit_w, fit_h = (ww, ww * 3 // 4) if ww * 3 <= wh * 4 else (wh * 4 // 3, wh)
near = lambda a, b: abs(a - b) <= 1
sys.exit(0 if ww == want_w and wh == want_h and near(w, fit_w) and near(h, fit_h)
         and near(x, (ww - fit_w) // 2) and near(y, (wh - fit_h) // 2) else 1)
PYTHON
      echo "$label: $what: window ${ww}x${wh}, picture ${w}x${h} at $x,$y"
      return 0
    fi
    sleep 0.2
  done
  fail "$label: $what: picture and window (x y w h, window w h) $box, expected the largest 4:3 picture centred${want_w:+ in ${want_w}x${want_h}}"
}

find_window() {
  window=""
  for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | tail -n 1 || true)
    [ -n "$window" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "$label: the program ended while its window was wanted"
    sleep 0.1
  done
  fail "$label: no window appeared"
}

start() {
  "$program" --display window --adapter bochs "$@" </dev/null &
  pid=$!
  pids+=("$pid")
  find_window
}

stop() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

key() {
  find_window
  xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
  xdotool key --window "$window" "$1"
}

checks() {
  start
  picture_fits "as opened, within the screen"
  eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^(WIDTH|HEIGHT)=')"
  [ "$WIDTH" -le 800 ] && [ "$HEIGHT" -le 600 ] || fail "$label: a ${WIDTH}x${HEIGHT} window on an 800x600 screen"
  xdotool windowsize "$window" 500 200
  picture_fits "resized" 500 200
  key F11
  picture_fits "full screen" 800 600
  key F11
  picture_fits "back from full screen" 500 200
  stop

  start --fullscreen
  picture_fits "started full screen" 800 600
  stop

  start --scale integer
  find_window
  xdotool windowsize "$window" 150 150
  picture_fits "whole factors, smaller than 1:1" 150 150
  stop
}

label="no window manager"
checks

label="a window manager"
start_window_manager
pids+=("$window_manager")
checks
echo "window: the picture 4:3 and centred in every state, with and without a window manager"

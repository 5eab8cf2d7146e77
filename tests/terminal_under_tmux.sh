#!/usr/bin/env bash
# Runs a program with --display terminal in a detached tmux pane (extra arguments go to the
# program): the screen must come up in character cells in the 4:3 area of the pane (tmux speaks
# no graphics protocol), a key must end the run with status 1, and the pane must be given back
# as it was: main screen, cursor shown, line wrapping on, the same terminal settings.
set -euo pipefail
program=${1:?usage: terminal_under_tmux.sh PROGRAM [ARGS...]}
shift

work=$(mktemp -d)
socket="terminal-test-$$"
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
trap 'tmux_ kill-server >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

printf '%q ' "$program" --display terminal "$@" >"$work/command"
cat >"$work/pane.sh" <<SCRIPT
stty -g >"$work/stty-before"
$(cat "$work/command")
echo \$? >"$work/status"
stty -g >"$work/stty-after"
echo "run over"
exec sleep 60
SCRIPT
tmux_ new-session -d -x 100 -y 30 "sh $work/pane.sh"

# The picture: 30 rows of 1:2 cells hold 80 x 30 cells of 4:3, columns 11 to 90.
picture=""
for _ in $(seq 100); do
  picture=$(tmux_ capture-pane -p -e)
  grep -q $'\xe2\x96' <<<"$picture" && break
  sleep 0.1
done
grep -q $'\xe2\x96' <<<"$picture" || fail "no block symbols on the screen"
grep -q $'\x1b\\]1337\|\x1b_G\|\x1bP' <<<"$picture" && fail "a graphics sequence reached tmux"
[ "$(tmux_ display -p '#{alternate_on},#{cursor_flag}')" = "1,0" ] ||
  fail "the run is not on the alternate screen with the cursor hidden"
tmux_ capture-pane -p | python3 -c '
import sys
rows = [line.rstrip("\n").ljust(100) for line in sys.stdin][:30]
outside = any(r[:10].strip() or r[90:].strip() for r in rows)
inside = all(r[10:90].strip() for r in rows)
sys.exit(0 if inside and not outside else 1)' || fail "the picture does not fill its 4:3 columns alone"

tmux_ send-keys x
for _ in $(seq 100); do [ -s "$work/status" ] && break; sleep 0.1; done
[ -s "$work/status" ] || fail "the program did not end after the key press"
status=$(cat "$work/status")
[ "$status" -eq 1 ] || fail "exit status $status, expected 1"
for _ in $(seq 50); do [ -s "$work/stty-after" ] && break; sleep 0.1; done
cmp -s "$work/stty-before" "$work/stty-after" || fail "the terminal settings were not restored"
[ "$(tmux_ display -p '#{alternate_on},#{cursor_flag},#{wrap_flag}')" = "0,1,1" ] ||
  fail "main screen, cursor and wrapping not restored: $(tmux_ display -p '#{alternate_on},#{cursor_flag},#{wrap_flag}')"
tmux_ capture-pane -p | grep -q "run over" || fail "the pane does not show the shell's text again"
echo "terminal run in tmux: cells on screen, ended by a key with status 1, terminal restored"

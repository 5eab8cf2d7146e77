#!/usr/bin/env bash
# Runs a program headless at a shell prompt in tmux, presses one key without Enter, and checks
# that the run ended with status 1 and that the shell received nothing of what was typed.
set -euo pipefail
program=$(realpath "${1:?usage: headless_under_tmux.sh PROGRAM [ARGS...]}")
shift

socket="headless-$$"
session=run
tmux_() { tmux -L "$socket" "$@"; }
trap 'tmux_ kill-server 2>/dev/null || true' EXIT

tmux_ -f /dev/null new-session -d -s "$session" -x 100 -y 20 \
  "env -i PATH=/usr/bin:/bin TERM=screen PS1='prompt> ' bash --norc --noprofile -i"
pane_has() { tmux_ capture-pane -p -t "$session" | grep -q -- "$1"; }
wait_for() {
  for _ in $(seq 100); do pane_has "$1" && return 0; sleep 0.1; done
  echo "never appeared on the pane: $1"; tmux_ capture-pane -p -t "$session"; exit 1
}

wait_for 'prompt>'
tmux_ send-keys -t "$session" "$program --display none $*; echo \"status=\$?\"" Enter
# The key must wait until the program reads the terminal a key at a time: before that, the
# terminal is in line mode (the shell's readline, then the program's start), and the key would
# be typed at the shell. So: the program in the foreground, and the terminal out of line mode.
tty=$(tmux_ display -p -t "$session" '#{pane_tty}')
name=$(basename "$program")
for _ in $(seq 100); do
  [ "$(tmux_ display -p -t "$session" '#{pane_current_command}')" = "$name" ] &&
    stty -a -F "$tty" | grep -q -- '-icanon' && break
  sleep 0.1
done
# One key, no Enter: it must end the run, and nothing of it may reach the shell.
tmux_ send-keys -t "$session" -l q
wait_for 'status=[0-9]'
sleep 0.3
tmux_ send-keys -t "$session" Enter
sleep 0.3
pane=$(tmux_ capture-pane -p -t "$session")
status=$(grep -o 'status=[0-9][0-9]*' <<<"$pane" | head -n 1)
if [ "$status" != "status=1" ]; then echo "expected status=1, got $status"; echo "$pane"; exit 1; fi
# After the status line: prompts with nothing typed on them.
after=$(sed -n '/^status=[0-9]/,$p' <<<"$pane" | tail -n +2 | grep -v '^$' || true)
if grep -qv '^prompt> *$' <<<"$after"; then
  echo "the shell received input after the run:"; echo "$pane"; exit 1
fi
echo "headless run ended by one key press with status 1; the shell received nothing"

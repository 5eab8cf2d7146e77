#!/usr/bin/env bash
# Runs a program headless at a shell prompt in tmux, presses one key without Enter, and checks
# that the run ended with status 1 and that the shell received nothing of what was typed.
# END_KEY=C-c presses Ctrl-C instead: the run must end as the break key (status 130) without a
# word on the terminal. A script's process is its interpreter's: COMMAND names it (python3).
set -euo pipefail
program=$(realpath "${1:?usage: headless_under_tmux.sh PROGRAM [ARGS...]}")
shift
end_key=${END_KEY:-q}
expected=1
[ "$end_key" = C-c ] && expected=130

socket="headless-$$"
session=run
tmux_() { tmux -L "$socket" "$@"; }
trap 'tmux_ kill-server 2>/dev/null || true' EXIT

tmux_ -f /dev/null new-session -d -s "$session" -x 100 -y 20 \
  "env -i PATH=/usr/bin:/bin TERM=screen PS1='prompt> ' bash --norc --noprofile -i"
pane_has() { tmux_ capture-pane -p -t "$session" | grep -q -- "$1"; }
wait_for() {
  for _ in $(seq 600); do pane_has "$1" && return 0; sleep 0.1; done
  echo "never appeared on the pane: $1"; tmux_ capture-pane -p -t "$session"; exit 1
}

wait_for 'prompt>'
# A run ended by Ctrl-C ends the shell's command list too, as a break does: its status is
# asked for at the next prompt.
if [ "$end_key" = C-c ]; then
  tmux_ send-keys -t "$session" "$program --display none $*" Enter
else
  tmux_ send-keys -t "$session" "$program --display none $*; echo \"status=\$?\"" Enter
fi
# The key must wait until the program reads the terminal a key at a time: before that, the
# terminal is in line mode (the shell's readline, then the program's start), and the key would
# be typed at the shell. So: the program in the foreground, and the terminal out of line mode.
tty=$(tmux_ display -p -t "$session" '#{pane_tty}')
name=${COMMAND:-$(basename "$program")}
for _ in $(seq 600); do
  [ "$(tmux_ display -p -t "$session" '#{pane_current_command}')" = "$name" ] &&
    stty -a -F "$tty" | grep -q -- '-icanon' && break
  sleep 0.1
done
# One key, no Enter: it must end the run, and nothing of it may reach the shell.
if [ "$end_key" = C-c ]; then
  tmux_ send-keys -t "$session" C-c
  for _ in $(seq 600); do
    [ "$(tmux_ display -p -t "$session" '#{pane_current_command}')" = bash ] && break
    sleep 0.1
  done
  tmux_ send-keys -t "$session" 'echo "status=$?"' Enter
else
  tmux_ send-keys -t "$session" -l "$end_key"
fi
wait_for 'status=[0-9]'
sleep 0.3
tmux_ send-keys -t "$session" Enter
sleep 0.3
pane=$(tmux_ capture-pane -p -t "$session")
status=$(grep -o 'status=[0-9][0-9]*' <<<"$pane" | head -n 1)
if [ "$status" != "status=$expected" ]; then echo "expected status=$expected, got $status"; echo "$pane"; exit 1; fi
# Between the command and its status line: nothing (no echo, no traceback, no message).
between=$(sed -n "\\|$program|,/^status=[0-9]/p" <<<"$pane" | sed '1d;$d' |
  grep -v -e '^$' -e '^prompt> echo "status=\$?"$' || true)
if [ -n "$between" ]; then echo "the run wrote to the terminal:"; echo "$pane"; exit 1; fi
# After the status line: prompts with nothing typed on them.
after=$(sed -n '/^status=[0-9]/,$p' <<<"$pane" | tail -n +2 | grep -v '^$' || true)
if grep -qv '^prompt> *$' <<<"$after"; then
  echo "the shell received input after the run:"; echo "$pane"; exit 1
fi
echo "headless run ended by one key press ($end_key) with status $expected; the shell received nothing"

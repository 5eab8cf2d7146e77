# Sourced by the tests that need an X display. start_xvfb starts a private Xvfb on a display
# number the server picks itself among the free ones (-displayfd), so that runs side by side,
# or one starting while the last one's server is still going down, never share a display; it
# exports DISPLAY and sets xvfb to the server's process id. The screen is 1024x768 unless
# the first argument gives another size.
start_xvfb() {
  local number_file number="" screen=${1:-1024x768}
  number_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset 3>"$number_file" >/dev/null 2>&1 &
  xvfb=$!
  # The server writes the number, then a newline, once it accepts clients (a minute at most,
  # for a loaded machine).
  for _ in $(seq 600); do
    if [ "$(wc -l <"$number_file")" -ge 1 ]; then number=$(head -n 1 "$number_file"); break; fi
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$number_file"
  if ! [[ "$number" =~ ^[0-9]+$ ]]; then
    kill "$xvfb" 2>/dev/null || true
    echo "Xvfb did not start"
    return 1
  fi
  export DISPLAY=":$number"
}

# Stops the server and waits until it has gone: a server still going down keeps its listening
# socket, and the next test's client could reach it there instead of its own server.
stop_xvfb() {
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
}

# Starts openbox on the display and waits until it is up (it names its check window on the
# root); sets window_manager to its process id.
start_window_manager() {
  openbox >/dev/null 2>&1 &
  window_manager=$!
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
}

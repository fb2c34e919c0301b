# Shared by the scripts that drive the tool on a virtual X server with a
# window manager; sourced, not run. Sets DISPLAY, starts Xvfb (xserver_pid)
# and openbox, and stops what was started on exit. When VELKO_SHARED_DISPLAY
# names a display that the caller runs (the Windows tests share one with
# Wine), that one is used instead.

caption="VELKO Firmware 1Z10"

for program in Xvfb openbox xdotool xwininfo scrot; do
  if ! command -v "$program" >/dev/null 2>&1; then
    echo "SKIP: $program is not installed"
    exit 0
  fi
done

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

if [ -n "${VELKO_SHARED_DISPLAY:-}" ]; then
  export DISPLAY=$VELKO_SHARED_DISPLAY
else
  # Xvfb takes the first free display number itself and tells it.
  display_number=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_number" >/dev/null 2>&1 &
  xserver_pid=$!
  pids+=("$xserver_pid")
  for _ in $(seq 100); do [ -s "$display_number" ] && break; sleep 0.05; done
  export DISPLAY=:$(head -1 "$display_number")
  for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done
  openbox >/dev/null 2>&1 &
  pids+=($!)
  # The window manager is ready once it lists what it supports on the root
  # window, the activation of windows that the scripts use among it.
  for _ in $(seq 200); do
    xprop -root _NET_SUPPORTED 2>/dev/null | grep -q "_NET_ACTIVE_WINDOW" && break
    sleep 0.05
  done
fi
unset QT_QPA_PLATFORM
# A sanitizer build reports the desktop bus library's own leak at exit.
suppressions=$(mktemp)
echo "leak:libdbus-1.so" >"$suppressions"
export LSAN_OPTIONS=suppressions=$suppressions${LSAN_OPTIONS:+:$LSAN_OPTIONS}

# Waits, at most a minute, until the simulated device's log at $1 shows a
# request with the command byte $2 (two hex digits).
wait_for_request() {
  grep -m1 -q "^REQ [0-9]* $2" < <(timeout 60 tail -n +1 -F "$1" 2>/dev/null) || true
}

find_window() {
  timeout 20 xdotool search --sync --onlyvisible --name "^$caption\$" | head -1
}

# first_close WINDOW PID: alt+F4 on the window, which ends the tool's modal
# run; waits until the window has been hidden and shown again (its state as
# the window manager keeps it leaves "Normal" and comes back), checks that
# the tool goes on, and sets `window` to the window shown again.
first_close() {
  local states spy
  states=$(mktemp)
  xprop -spy -id "$1" WM_STATE >"$states" 2>&1 &
  spy=$!
  # The watch is in place once it has printed the state as it is.
  for _ in $(seq 200); do grep -q "window state" "$states" && break; sleep 0.05; done
  xdotool windowactivate --sync "$1" key alt+F4 >/dev/null 2>&1 || true
  for _ in $(seq 400); do
    awk '/window state: Normal/ { if (left) back = 1 } /window state: [^N]|not found/ { left = 1 }
         END { exit !back }' "$states" && break
    kill -0 "$spy" 2>/dev/null || break  # the window itself went away
    sleep 0.05
  done
  kill "$spy" 2>/dev/null || true
  rm -f "$states"
  window=$(find_window)
  [ -n "$window" ] || { echo "FAIL: the window did not come back after the first close"; exit 1; }
  kill -0 "$2" || { echo "FAIL: the tool ended at the first close"; exit 1; }
}

# close_twice WINDOW PID: the first close, then the second, which must end
# the tool with exit code 0.
close_twice() {
  first_close "$1" "$2"
  xdotool windowactivate --sync "$window" key alt+F4 >/dev/null 2>&1 || true
  expect_exit_zero "$2"
}

# Waits for the tool to end after the second close and checks its exit code.
expect_exit_zero() {
  local status=0
  timeout 10 tail --pid="$1" -f /dev/null || { echo "FAIL: the tool did not end at the second close"; exit 1; }
  wait "$1" || status=$?
  echo "exit code $status"
  [ "$status" -eq 0 ] || { echo "FAIL: exit code $status"; exit 1; }
}

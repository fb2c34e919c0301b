# Shared by the scripts that drive the tool on a virtual X server with a
# window manager; sourced, not run. Sets DISPLAY, starts Xvfb (xserver_pid)
# and openbox (or what the sourcing script's function start_window_manager
# starts in the background), and stops what was started on exit. The screen
# is 1280x1024 unless the sourcing script sets screen_size. When
# VELKO_SHARED_DISPLAY names a display that the caller runs (the Windows
# tests share one with Wine), that one is used instead.

caption="VELKO Firmware 1Z10"

for program in Xvfb openbox xdotool xwininfo scrot; do
  if ! command -v "$program" >/dev/null 2>&1; then
    echo "SKIP: $program is not installed"
    exit 0
  fi
done

pids=()
xserver_pid=
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  # The X server is waited for: one still ending when the next starts on
  # its display number would take that one's socket away with its own.
  [ -z "$xserver_pid" ] || wait "$xserver_pid" 2>/dev/null || true
}
trap cleanup EXIT

if [ -n "${VELKO_SHARED_DISPLAY:-}" ]; then
  export DISPLAY=$VELKO_SHARED_DISPLAY
else
  # A display number picked at random among many, not the lowest free one:
  # the server of another test that is still ending on a number just freed
  # removes that number's socket on its way out, the new server's with it.
  for _ in $(seq 20); do
    display=:$((200 + RANDOM % 700))
    Xvfb "$display" -screen 0 "${screen_size:-1280x1024}x24" -nolisten tcp >/dev/null 2>&1 &
    xserver_pid=$!
    for _ in $(seq 200); do
      xwininfo -display "$display" -root >/dev/null 2>&1 && break 2
      kill -0 "$xserver_pid" 2>/dev/null || break  # the number is taken
      sleep 0.05
    done
    kill "$xserver_pid" 2>/dev/null || true
    wait "$xserver_pid" 2>/dev/null || true
    xserver_pid=
  done
  [ -n "$xserver_pid" ] || { echo "FAIL: no virtual X server started"; exit 1; }
  pids+=("$xserver_pid")
  export DISPLAY=$display
  # The window manager is ready once it lists what it supports on the root
  # window, the activation of windows that the scripts use among it. On a
  # busy machine openbox now and then fails to open a display that has just
  # answered; it is started again then.
  wm_ready=
  for _ in $(seq 5); do
    if declare -F start_window_manager >/dev/null; then
      start_window_manager
    else
      openbox >/dev/null 2>&1 &
    fi
    wm_pid=$!
    pids+=("$wm_pid")
    for _ in $(seq 200); do
      grep -q "_NET_ACTIVE_WINDOW" <<<"$(xprop -root _NET_SUPPORTED 2>/dev/null)" && { wm_ready=1; break 2; }
      kill -0 "$wm_pid" 2>/dev/null || break
      sleep 0.05
    done
  done
  [ -n "$wm_ready" ] || { echo "FAIL: the window manager did not start"; exit 1; }
fi
unset QT_QPA_PLATFORM
# A sanitizer build reports the desktop bus library's own leak at exit.
suppressions=$(mktemp)
echo "leak:libdbus-1.so" >"$suppressions"
export LSAN_OPTIONS=suppressions=$suppressions${LSAN_OPTIONS:+:$LSAN_OPTIONS}

# Waits until COMMAND succeeds, trying it every half second, and fails once
# SECONDS have passed by the clock, however long each try takes.
wait_until() {  # SECONDS COMMAND...
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.5
  done
}

# Waits, at most a minute, until the simulated device's log at $1 shows a
# request with the command byte $2 (two hex digits).
wait_for_request() {
  grep -m1 -q "^REQ [0-9]* $2" < <(timeout 60 tail -n +1 -F "$1" 2>/dev/null) || true
}

find_window() {
  timeout 20 xdotool search --sync --onlyvisible --name "^$caption\$" | head -1
}

# Sets `window` to the tool's window, or fails the test when none shows.
await_window() {
  window=$(find_window)
  [ -n "$window" ] || { echo "FAIL: no window named \"$caption\""; exit 1; }
}

# start_window COMMAND...: starts the tool's window with COMMAND and makes
# it the active window once it shows (sets tool_pid and window).
start_window() {
  "$@" &
  tool_pid=$!
  await_window
  xdotool windowactivate --sync "$window"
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

# second_close PID: alt+F4 on the window shown again after the first close,
# which must end the tool with exit code 0.
second_close() {
  xdotool windowactivate --sync "$window" key alt+F4 >/dev/null 2>&1 || true
  expect_exit_zero "$1"
}

# close_twice WINDOW PID: the first close, then the second.
close_twice() {
  first_close "$1" "$2"
  second_close "$2"
}

# The window's frame's top-left and its client area's size, as
# "left top width height".
frame_and_client() {
  local info left top width height
  info=$(xwininfo -id "$1")
  width=$(sed -n 's/^ *Width: //p' <<<"$info")
  height=$(sed -n 's/^ *Height: //p' <<<"$info")
  # The frame is the client's ancestor just below the root window.
  local frame=$1 parent root
  root=$(xwininfo -root | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
  while parent=$(xwininfo -children -id "$frame" | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p') \
        && [ "$parent" != "$root" ]; do
    frame=$parent
  done
  info=$(xwininfo -id "$frame")
  left=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")
  top=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")
  echo "$left $top $width $height"
}

# The window $1 at its stored place at the default scale; $2 says when.
check_place() {
  local place
  place=$(frame_and_client "$1")
  echo "$2: frame at ${place% * *}, client area ${place#* * }"
  [ "$place" = "626 149 249 104" ] || { echo "FAIL: expected frame at 626 149, client 249 104"; exit 1; }
}

# Waits, at most 10 s, for the tool to end (after its second close or a
# SIGTERM) and checks its exit code.
expect_exit_zero() {
  local status=0
  timeout 10 tail --pid="$1" -f /dev/null || { echo "FAIL: the tool did not end within 10 s"; exit 1; }
  wait "$1" || status=$?
  echo "exit code $status"
  [ "$status" -eq 0 ] || { echo "FAIL: exit code $status"; exit 1; }
}

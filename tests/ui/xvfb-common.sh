# Shared by the scripts that drive the tool on a virtual X server with a
# window manager; sourced, not run. Sets DISPLAY, starts Xvfb (xserver_pid)
# and openbox, and stops what was started on exit.

caption="VELKO Firmware 1Z10"

for program in Xvfb openbox xdotool xwininfo scrot; do
  if ! command -v "$program" >/dev/null 2>&1; then
    echo "SKIP: $program is not installed"
    exit 0
  fi
done

display=:$((90 + RANDOM % 100))
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xserver_pid=$!
pids+=("$xserver_pid")
export DISPLAY=$display
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1
unset QT_QPA_PLATFORM
# A sanitizer build reports the desktop bus library's own leak at exit.
suppressions=$(mktemp)
echo "leak:libdbus-1.so" >"$suppressions"
export LSAN_OPTIONS=suppressions=$suppressions${LSAN_OPTIONS:+:$LSAN_OPTIONS}

find_window() {
  timeout 20 xdotool search --sync --onlyvisible --name "^$caption\$" | head -1
}

# Waits for the tool to end after the second close and checks its exit code.
expect_exit_zero() {
  local status=0
  timeout 10 tail --pid="$1" -f /dev/null || { echo "FAIL: the tool did not end at the second close"; exit 1; }
  wait "$1" || status=$?
  echo "exit code $status"
  [ "$status" -eq 0 ] || { echo "FAIL: exit code $status"; exit 1; }
}

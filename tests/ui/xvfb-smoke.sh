#!/usr/bin/env bash
# The tool on a virtual X server with a window manager: found by its caption
# at its stored place, driven from the keyboard, closed twice, exit code 0.
# Usage: tests/ui/xvfb-smoke.sh [build dir] [screenshot file]
set -euo pipefail

build=${1:-build}
shot=${2:-}
tool=$build/velko-firmware

[ -x "$tool" ] || { echo "FAIL: $tool is not built"; exit 1; }
source "$(dirname "$0")/xvfb-common.sh"

export VELKO_COM_DIR=$(mktemp -d)   # no real serial port is touched

"$tool" &
tool_pid=$!

# Frame's top-left and the client area's size, as "left top width height".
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

check_place() {
  local place
  place=$(frame_and_client "$1")
  echo "$2: frame at ${place% * *}, client area ${place#* * }"
  [ "$place" = "626 149 249 104" ] || { echo "FAIL: expected frame at 626 149, client 249 104"; exit 1; }
}

window=$(find_window)
[ -n "$window" ] || { echo "FAIL: no window named \"$caption\""; exit 1; }
check_place "$window" "modal run"

# From the keyboard: type into the port list (no such port: "Wrong COM
# Settings"), then Tab to the unseen "Button1" and press it with space
# (no port: "Programming error").
xdotool windowactivate --sync "$window"
sleep 0.3
xdotool type --delay 50 "x"
xdotool key --delay 100 Tab Tab Tab space
sleep 0.5
[ -n "$shot" ] && scrot "$shot"

# First close: the modal run ends and the window comes back as it was.
first_close "$window" "$tool_pid"
check_place "$window" "main run"

# Second close ends the tool with 0.
xdotool windowactivate --sync "$window" key alt+F4
expect_exit_zero "$tool_pid"
echo "PASS"

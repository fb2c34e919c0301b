#!/usr/bin/env bash
# The Windows build's window under Wine on a virtual X server, driven from the
# keyboard against the Linux build's simulated bootloader:
#   - the window at its place with its 249 x 104 client area;
#   - a port that does not exist: "Wrong COM Settings" and "Change COM";
#   - the device's port, Tab to "Upgrade software", space: the device holds
#     the image and the status reads "Programming Succesfull" in blue;
#   - a silent device: "Programming error" in red;
#   - two closes end the tool with exit code 0.
# Screenshots of each step go to the screenshot folder.
# Usage: tests/ui/win32/wine-window.sh WINDOWS_BUILD LINUX_BUILD [SCREENSHOT_DIR]
# Tier: window device slow
set -Eeuo pipefail
trap 'status=$?; echo "FAIL: line $LINENO: \"$BASH_COMMAND\" ended with status $status"' ERR

win=$(cd "$1" && pwd)
linux=$(cd "$2" && pwd)
shots=${3:-$win/screenshots}
here=$(cd "$(dirname "$0")" && pwd)
wine_scripts=$here/../../wine
tool=$win/velko-firmware.exe
probe_program=$win/window-probe.exe
wine_dir=$win/wine
ports=$wine_dir/ports
for file in "$tool" "$probe_program" "$linux/bootloader-sim" "$linux/device-report"; do
  [ -x "$file" ] || { echo "FAIL: $file is not built"; exit 1; }
done
source "$here/../xvfb-common.sh"
source "$here/../../device/simulator.sh"
mkdir -p "$shots" "$ports"

# Wine's desktop belongs to the display its server started with. Alone, this
# script starts the server anew on its own display, and without one at the
# end; run by tests/wine/run-tests.sh, it shares that one's display.
if [ -z "${VELKO_SHARED_DISPLAY:-}" ]; then
  "$wine_scripts/wine-prefix.sh" down "$wine_dir"
  "$wine_scripts/wine-prefix.sh" up "$wine_dir"
  finish() {
    cleanup
    env -u DISPLAY "$wine_scripts/wine-prefix.sh" down "$wine_dir"
  }
  trap finish EXIT
fi

source "$here/wine-probe.sh"

# The status line shows TEXT, drawn in COLOUR (red or blue) on the screen.
status_is() {
  local label text visible left top width height origin
  counts="not measured"
  label=$(control_at 16 56)
  read -r _ visible left top width height text <<<"$label"
  [ "$visible" = 1 ] && [ "$text" = "$1" ] || return 1
  origin=$(xwininfo -id "$window" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF} END {print x, y}')
  scrot -o "$shots/status.png"
  counts=$(python3 "$here/pixel-colours.py" "$shots/status.png" $((${origin% *} + left)) $((${origin#* } + top)) \
    "$width" "$height")
  case $2 in
    blue) [[ $counts =~ ^red\ 0\ blue\ [1-9] ]] ;;
    red) [[ $counts =~ ^red\ [1-9][0-9]*\ blue\ 0$ ]] ;;
  esac
}

expect_status() {  # TEXT COLOUR [SECONDS]
  wait_until "${3:-60}" status_is "$1" "$2" \
    || { echo "FAIL: status \"$1\" in $2 expected; the control there: $(control_at 16 56); its pixels: $counts"; exit 1; }
  echo "status \"$1\": $counts pixels"
}

shown_is() { [ "$(control_at "$1" "$2" | awk '{print $2}')" = "$3" ]; }

expect_shown() {  # LEFT TOP 0|1: whether the control there is shown
  wait_until 60 shown_is "$1" "$2" "$3" || { echo "FAIL: control at $1,$2: $(control_at "$1" "$2")"; exit 1; }
}

start_simulator "$linux" "$ports" COM2 --time-limit 300
device=$simulator_pid
start_simulator "$linux" "$ports" COM3 --time-limit 300 --silent
silent_device=$simulator_pid

"$wine_scripts/wine-run.sh" "$wine_dir" "$tool" &
tool_pid=$!
await_window

expect_window_place 626 149 249 104
shot 1-start

# The port list has the focus: Down chooses COM1, which names no port here.
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
xdotool key Down
expect_status "Wrong COM Settings" red
expect_shown 152 56 1   # "Change COM"
expect_shown 136 16 0   # "Upgrade software"
shot 2-missing-port

# COM2, the device: Tab to "Upgrade software" (memo, "open", upgrade) and space.
xdotool key Down
expect_shown 136 16 1
expect_shown 16 56 0
xdotool key --delay 150 Tab Tab Tab space
wait_for_request "$ports/COM2.files/log" 06  # the finish
expect_status "Programming Succesfull" blue
shot 3-after-update

# Tab twice from "Upgrade software" (Button1, the port list), Down: COM3,
# silent; after the 20 rounds of the handshake, the error.
xdotool key --delay 150 Tab Tab Down Tab Tab Tab space
expect_status "Programming error" red 120
shot 4-silent-device

close_twice "$window" "$tool_pid"

stop_simulator "$device"
stop_simulator "$silent_device"
echo "screenshots in $shots"
expect_device_holds_image "$linux" "$ports/COM2.files/log" "$ports/COM2.files/memory.hex"
echo "PASS"

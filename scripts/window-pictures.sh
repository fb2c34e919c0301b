#!/usr/bin/env bash
# Pictures of the window's states for the users' README, taken on a virtual
# X server against the simulated bootloader at the line's real speed: a port
# chosen, "Wrong COM Settings" with its hint, programming, success and
# "Programming error".
# Usage: scripts/window-pictures.sh [build dir] [picture folder]
set -euo pipefail

build=${1:-build}
out=${2:-docs/pictures}
tool=$build/velko-firmware
[ -x "$tool" ] && [ -x "$build/bootloader-sim" ] || { echo "FAIL: build the tool first (make build)"; exit 1; }
screen_size=1280x800
source "$(dirname "$0")/../tests/ui/xvfb-common.sh"
source "$(dirname "$0")/../tests/device/simulator.sh"
mkdir -p "$out"

# The window with room below and beside it for a hint.
picture() { scrot -o -a 600,130,520,170 "$out/$1.png"; }

ports=$(mktemp -d)
start_simulator "$build" "$ports" COM2 --baud 9600 --time-limit 300
good_log=$simulator_log
# COM3 stops answering in the middle of programming.
start_simulator "$build" "$ports" COM3 --baud 9600 --time-limit 300 --silent-from 2:300
bad_log=$simulator_log
export VELKO_COM_DIR=$ports

start_window "$tool"
sleep 0.3

# The port list has the focus: Down chooses COM1, which has no device.
xdotool key Down
sleep 0.5
xdotool mousemove --window "$window" 80 62
sleep 1.5
picture wrong-com-settings
xdotool mousemove 10 10
xdotool key Down
sleep 0.5
picture port-chosen

# Tab: Memo1, "open", "Upgrade software"; space presses it.
xdotool key --delay 100 Tab Tab Tab space
grep -m1 -q "^REQ [0-9]* 02" < <(timeout 60 tail -n +1 -F "$good_log" 2>/dev/null) || true
sleep 8
picture programming
wait_for_request "$good_log" 06
sleep 0.5
picture success

# Shift+Tab back to the port list, Down to COM3, and the update that fails.
xdotool key --delay 100 shift+Tab shift+Tab shift+Tab Down
sleep 0.5
xdotool key --delay 100 Tab Tab Tab space
grep -m1 -q "^NOREPLY" < <(timeout 120 tail -n +1 -F "$bad_log" 2>/dev/null) || true
sleep 3
picture programming-error

close_twice "$window" "$tool_pid"
echo "pictures in $out"

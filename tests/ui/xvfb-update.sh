#!/usr/bin/env bash
# A whole update driven from the keyboard on a virtual X server, against the
# simulated bootloader: a missing port first ("Wrong COM Settings" and
# "Change COM"), then the device's port ("Upgrade software"), the same port
# once more, then Tab to "Upgrade software" and space. Screenshots of each
# step go to the given folder; the device's memory is compared with the
# image at the end, and the two closes must end the tool with exit code 0.
# Usage: tests/ui/xvfb-update.sh [build dir] [screenshot folder]
# Tier: window device
set -euo pipefail

build=${1:-build}
shots=${2:-$(mktemp -d)}
tool=$build/velko-firmware
[ -x "$tool" ] && [ -x "$build/bootloader-sim" ] || { echo "FAIL: build the tool first"; exit 1; }
source "$(dirname "$0")/xvfb-common.sh"
source "$(dirname "$0")/../device/simulator.sh"
mkdir -p "$shots"

ports=$(mktemp -d)
start_simulator "$build" "$ports" COM2 --time-limit 300
export VELKO_COM_DIR=$ports

start_window "$tool"
sleep 0.3

# The port list has the focus: Down chooses COM1 (missing here), Down again COM2.
xdotool key Down
sleep 0.5
scrot "$shots/1-missing-port.png"
xdotool key Down
sleep 0.5
scrot "$shots/2-device-port.png"
# Up and Down again: COM1 fails, COM2 is opened once more.
xdotool key Up Down
sleep 0.5
scrot "$shots/3-same-port-again.png"

# Tab: Memo1, "open", "Upgrade software"; space presses it.
xdotool key --delay 100 Tab Tab Tab space
wait_for_request "$simulator_log" 06  # the finish
sleep 0.5
scrot "$shots/4-after-update.png"

close_twice "$window" "$tool_pid"

stop_simulator "$simulator_pid"
echo "screenshots in $shots"
expect_device_holds_image "$build" "$simulator_log" "$simulator_memory"
echo "PASS"

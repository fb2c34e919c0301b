#!/usr/bin/env bash
# The tool is never taken for hung while it writes a device: a whole update
# from the keyboard on a virtual X server against the simulated bootloader
# at the line's real 9600 baud, with net-wm-pinger as the window manager,
# asking the window "are you alive" (_NET_WM_PING) every 0.5 s. Every ping
# the window invites must be answered within 1 s; while a stage holds the
# event thread the window must invite none. The device must hold the image
# afterwards, and SIGTERM ends the tool with exit code 0.
# Usage: tests/ui/xvfb-ping.sh [build dir]
# Tier: window device slow
set -euo pipefail

build=${1:-build}
tool=$build/velko-firmware
for program in "$tool" "$build/bootloader-sim" "$build/net-wm-pinger" "$build/device-report"; do
  [ -x "$program" ] || { echo "FAIL: $program is not built"; exit 1; }
done
work=$(mktemp -d)
start_window_manager() {
  "$build/net-wm-pinger" 500 >"$work/pings.txt" &
  pinger=$!
}
source "$(dirname "$0")/xvfb-common.sh"
source "$(dirname "$0")/../device/simulator.sh"

start_simulator "$build" "$work" COM1 --baud 9600 --time-limit 300
export VELKO_COM_DIR=$work

start_window "$tool"

# The port list has the focus: Down chooses COM1; Tab to "Upgrade software"
# (past Memo1 and "open") and space presses it.
xdotool key --delay 100 Down Tab Tab Tab space
wait_for_request "$simulator_log" 06  # the finish
sleep 1
kill -TERM "$pinger"
pinger_status=0
wait "$pinger" || pinger_status=$?
cat "$work/pings.txt"

# This window manager has no close keys: the tool is ended as a log-out
# ends it.
kill -TERM "$tool_pid"
expect_exit_zero "$tool_pid"

stop_simulator "$simulator_pid"
expect_device_holds_image "$build" "$simulator_log" "$simulator_memory"
[ "$pinger_status" -eq 0 ] || { echo "FAIL: a ping the window invited was not answered within 1 s"; exit 1; }
echo "PASS"

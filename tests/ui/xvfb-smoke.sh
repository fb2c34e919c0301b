#!/usr/bin/env bash
# The tool on a virtual X server with a window manager: found by its caption
# at its stored place, driven from the keyboard, closed twice, exit code 0.
# Usage: tests/ui/xvfb-smoke.sh [build dir] [screenshot file]
# Tier: window
set -euo pipefail

build=${1:-build}
shot=${2:-}
tool=$build/velko-firmware

[ -x "$tool" ] || { echo "FAIL: $tool is not built"; exit 1; }
source "$(dirname "$0")/xvfb-common.sh"

export VELKO_COM_DIR=$(mktemp -d)   # no real serial port is touched

"$tool" &
tool_pid=$!

await_window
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

second_close "$tool_pid"
echo "PASS"

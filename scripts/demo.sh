#!/usr/bin/env bash
# A whole update with no hardware: the simulated bootloader plays the device
# as COM1 at the line's real 9600 baud, the tool finds it through
# VELKO_COM_DIR, and when the tool ends the device's memory is compared with
# the built-in image.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${BUILD:-build}
source tests/device/simulator.sh
ports=$(mktemp -d "${TMPDIR:-/tmp}/velko-demo.XXXXXX")
pids=()
simulators_end_with_script "$ports"

start_simulator "$BUILD" "$ports" COM1 --baud 9600 --time-limit 86400

cat <<TEXT
The simulated bootloader listens as COM1 ($ports).
In the window: choose COM1, press "Upgrade software" and watch the update.
Close the window twice to end the tool; the device's memory is shown then.
TEXT

VELKO_COM_DIR="$ports" "$BUILD/velko-firmware" || true

stop_simulator "$simulator_pid"
echo
device_report "$BUILD" "$simulator_log" "$simulator_memory"

#!/usr/bin/env bash
# The Windows build's console program under Wine, as a script on Windows runs
# it: one device's update against the Linux build's simulated bootloader on
# COM1 (exit status 0, one JSON object, the device holds the image), and a
# usage error (exit status 2).
# Usage: tests/cli/wine-cli.sh WINDOWS_BUILD LINUX_BUILD
# Tier: device
set -euo pipefail
win=$(cd "$1" && pwd)
linux=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../device/simulator.sh"
wine_run=("$here/../wine/wine-run.sh" "$win/wine")
cli=$win/velko-firmware-cli.exe
ports=$win/wine/ports
pids=()
trap 'for pid in "${pids[@]}"; do stop_simulator "$pid"; done' EXIT

start_simulator "$linux" "$ports" COM1 --time-limit 300
status=0
json=$("${wine_run[@]}" "$cli" --port COM1 --json 2>/dev/null | tr -d '\r') || status=$?
stop_simulator "$simulator_pid"
echo "$json"
[ "$status" -eq 0 ] || { echo "FAIL: exit status $status"; exit 1; }
[[ $json =~ ^\{\"port\":\"COM1\",\"device\":\"[^\"]*COM1\",\"result\":\"updated\",\"step\":null, ]] ||
  { echo "FAIL: not the JSON of an updated device"; exit 1; }
expect_device_holds_image "$linux" "$simulator_log" "$simulator_memory"

status=0
"${wine_run[@]}" "$cli" --port COM12 >/dev/null 2>&1 || status=$?
echo "a usage error: exit status $status"
[ "$status" -eq 2 ] || { echo "FAIL: exit status $status for a usage error"; exit 1; }
echo "PASS"

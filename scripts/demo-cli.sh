#!/usr/bin/env bash
# The command line with no hardware: four simulated bootloaders, at the
# line's real 9600 baud unless BAUD says otherwise (BAUD=0: as fast as the
# machine goes). Two are reached by their paths, as adapters are by
# /dev/serial/by-id; one as COM1 through VELKO_COM_DIR; one fails its
# erase, to show how a failure is told. Each command is shown as a user
# would type it; at the end each device's memory is compared with the
# built-in image.
set -uo pipefail
cd "$(dirname "$0")/.."

BUILD=${BUILD:-build}
BAUD=${BAUD:-9600}
source tests/device/simulator.sh
bench=$(mktemp -d "${TMPDIR:-/tmp}/velko-demo-cli.XXXXXX")
pids=()
simulators_end_with_script "$bench"

speed=()
[ "$BAUD" != 0 ] && speed=(--baud "$BAUD")
declare -A logs memories
start_device() {
  local name=$1
  shift
  start_simulator "$BUILD" "$bench" "$name" "${speed[@]}" --time-limit 3600 "$@" || exit 1
  logs[$name]=$simulator_log
  memories[$name]=$simulator_memory
}
start_device usb-left
start_device usb-right
start_device COM1
start_device usb-faulty --fail-erase 3:1

# Shows a command as typed, then runs it.
show() {
  echo "\$ $*"
  "$@"
  local status=$?
  echo "(exit status $status)"
  echo
}
tool=$(cd "$BUILD" && pwd)/velko-firmware
export VELKO_COM_DIR=$bench
cd "$bench"

cat <<TEXT
Four simulated devices on pseudo-terminals, linked in $bench, the folder
the commands run in: usb-left, usb-right and usb-faulty, reached by their
paths, and COM1 (VELKO_COM_DIR=$bench). velko-firmware is $tool.

TEXT
velko-firmware() { "$tool" "$@"; }
show velko-firmware --list-ports
show velko-firmware -p ./usb-left -p ./usb-right -p COM1 -p ./usb-faulty
show velko-firmware --port COM1 --json
cd - >/dev/null

for pid in "${pids[@]}"; do stop_simulator "$pid"; done
pids=()
for name in usb-left usb-right COM1 usb-faulty; do
  echo "== $name"
  device_report "$BUILD" "${logs[$name]}" "${memories[$name]}"
done

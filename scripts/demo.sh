#!/usr/bin/env bash
# A whole update with no hardware: the simulated bootloader plays the device
# as COM1 at the line's real 9600 baud, the tool finds it through
# VELKO_COM_DIR, and when the tool ends the device's memory is compared with
# the built-in image.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${BUILD:-build}
ports=$(mktemp -d "${TMPDIR:-/tmp}/velko-demo.XXXXXX")
simulator=
cleanup() {
  if [ -n "$simulator" ] && kill -0 "$simulator" 2>/dev/null; then
    kill "$simulator" 2>/dev/null || true
    wait "$simulator" 2>/dev/null || true
  fi
  rm -rf "$ports"
}
trap cleanup EXIT

"$BUILD/bootloader-sim" --dir "$ports" --name COM1 --baud 9600 --time-limit 86400 \
  --memory-out "$ports/device.hex" --log "$ports/device.log" &
simulator=$!
for _ in $(seq 100); do
  [ -e "$ports/COM1" ] && break
  sleep 0.05
done
[ -e "$ports/COM1" ] || { echo "the simulated bootloader did not start" >&2; exit 1; }

cat <<TEXT
The simulated bootloader listens as COM1 ($ports).
In the window: choose COM1, press "Upgrade software" and watch the update.
Close the window twice to end the tool; the device's memory is shown then.
TEXT

VELKO_COM_DIR="$ports" "$BUILD/velko-firmware" || true

kill "$simulator"
wait "$simulator" || true
simulator=
echo
"$BUILD/device-report" image/firmware.hex "$ports/device.hex" "$ports/device.log"

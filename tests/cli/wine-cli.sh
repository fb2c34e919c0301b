#!/usr/bin/env bash
# The Windows build's console program under Wine, as a script on Windows runs
# it: one device's update against the Linux build's simulated bootloader on
# COM23, a name above the window's COM11 that an adapter on a hub gets
# (exit status 0, one JSON object, the device holds the image); a probe of
# it (its version, nothing written); the same
# from the image's file pinned by its SHA-256 (handed to the worker through
# a file of the user's temporary folder); the program killed outright
# mid-update, whose worker keeps the record itself; a Ctrl+C in the
# handshake, which stops the update untouched; the port list; its help,
# which names it; and a usage error (exit status 2).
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
fail() { echo "FAIL: $*"; exit 1; }

start_simulator "$linux" "$ports" COM23 --time-limit 300
list=$("${wine_run[@]}" "$cli" -l 2>/dev/null | tr -d '\r')
echo "$list"
grep -q "^COM23 " <<<"$list" || fail "COM23 is not in the port list"

status=0
json=$("${wine_run[@]}" "$cli" -p com23 --json 2>/dev/null | tr -d '\r') || status=$?
stop_simulator "$simulator_pid"
echo "$json"
[ "$status" -eq 0 ] || fail "exit status $status"
[[ $json =~ ^\{\"port\":\"com23\",\"device\":\"\\\\\\\\.\\\\COM23\",\"result\":\"updated\",\"step\":null, ]] ||
  fail "not the JSON of an updated device"
expect_device_holds_image "$linux" "$simulator_log" "$simulator_memory"

# A probe: the bootloader's version, nothing erased, written or finished.
start_simulator "$linux" "$ports" COM23 --time-limit 300
status=0
json=$("${wine_run[@]}" "$cli" --probe -p COM23 --json --tag lot=7 2>/dev/null | tr -d '\r') || status=$?
stop_simulator "$simulator_pid"
echo "$json"
[ "$status" -eq 0 ] || fail "exit status $status for a probe"
[[ $json =~ \"result\":\"answered\".*\"bootloaderVersion\":\"0002010A\".*\"tags\":\{\"lot\":\"7\"\} ]] ||
  fail "not the JSON of a bootloader that answered"
grep "^REQ" "$simulator_log" | grep -qv "^REQ [0-9]* 00 " && fail "the probe sent more than version requests"

firmware="Z:$(cd "$here/../.." && pwd)/image/firmware.hex"
sha256=$("${wine_run[@]}" "$cli" --show-image --json 2>/dev/null | tr -d '\r' | sed 's/.*"sha256":"\([0-9a-f]*\)".*/\1/')
start_simulator "$linux" "$ports" COM1 --time-limit 300
status=0
json=$("${wine_run[@]}" "$cli" --port COM1 --image "${firmware//\//\\}" --expect-sha256 "$sha256" --json 2>/dev/null |
  tr -d '\r') || status=$?
stop_simulator "$simulator_pid"
echo "$json"
[ "$status" -eq 0 ] || fail "exit status $status with --image"
[[ $json =~ \"result\":\"updated\".*\"sha256\":\"$sha256\" ]] ||
  fail "not the JSON of a device updated with the pinned image"
expect_device_holds_image "$linux" "$simulator_log" "$simulator_memory"

# The console program killed outright mid-update: its worker carries on and
# keeps the update's record itself.
work=$(mktemp -d "${TMPDIR:-/tmp}/velko-wine-killed-XXXXXX")
start_simulator "$linux" "$ports" COM2 --baud 57600 --time-limit 300
log="Z:$work/log"
"${wine_run[@]}" "$cli" -p COM2 --log "${log//\//\\}" >/dev/null 2>&1 &
tool=$!
for _ in $(seq 1200); do grep -q "^REQ [0-9]* 03 " "$simulator_log" && break; sleep 0.1; done
grep -q "^REQ [0-9]* 03 " "$simulator_log" || fail "the update did not reach the erase"
kill -KILL "$tool"
for _ in $(seq 1200); do grep -q '"result":"updated"' "$work/log" 2>/dev/null && break; sleep 0.1; done
record=$(cat "$work/log" 2>/dev/null || true)
rm -rf "$work"
stop_simulator "$simulator_pid"
echo "$record"
[[ $record =~ ^\{\"port\":\"COM2\".*\"result\":\"updated\".*\"blocks\":975, ]] ||
  fail "no true record of the update whose tool was killed"
[ "$(grep -c . <<<"$record")" = 1 ] || fail "not one record"
expect_device_holds_image "$linux" "$simulator_log" "$simulator_memory"

# A first Ctrl+C while the device is still in its handshake: its update
# stops at once, and the device is not touched.
start_simulator "$linux" "$ports" COM3 --silent --time-limit 300
"${wine_run[@]}" "$cli" -p COM3 >"$win/wine/interrupted.out" 2>/dev/null &
tool=$!
for _ in $(seq 1200); do grep -q "^REQ" "$simulator_log" && break; sleep 0.1; done
kill -INT "$(pgrep -f 'velko-firmware-cli.exe -p COM3' | head -1)"
status=0
wait "$tool" || status=$?
stop_simulator "$simulator_pid"
# Its lines broken to fit 80 columns joined again.
summary=$(tr -d '\r' <"$win/wine/interrupted.out" | sed -e ':a' -e 'N' -e '$!ba' -e 's/\n  / /g')
echo "$summary"
[ "$status" -eq 1 ] || fail "exit status $status after a Ctrl+C in the handshake"
grep -q "stopped at an interrupt before its erase began; the device is not touched" <<<"$summary" ||
  fail "the update in its handshake did not stop untouched"
grep -q "^REQ [0-9]* 03 " "$simulator_log" && fail "the device was erased"

for help in "--help" ""; do
  status=0
  text=$("${wine_run[@]}" "$cli" $help 2>/dev/null | tr -d '\r') || status=$?
  [ "$status" -eq 0 ] || fail "exit status $status for '$help'"
  grep -q "^Usage: velko-firmware-cli -p PORT" <<<"$text" || fail "the help of '$help' does not name the program"
  grep -q "opens its window" <<<"$text" && fail "the help of '$help' promises a window"
done
echo "the help names velko-firmware-cli"

status=0
problem=$("${wine_run[@]}" "$cli" --port COM257 2>&1 >/dev/null | tr -d '\r') || status=$?
echo "a usage error: exit status $status: $problem"
[ "$status" -eq 2 ] || fail "exit status $status for a usage error"
grep -q "(see velko-firmware-cli --help)$" <<<"$problem" || fail "the usage error does not point to this program's help"
echo "PASS"

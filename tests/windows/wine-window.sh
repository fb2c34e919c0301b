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
# Usage: tests/windows/wine-window.sh WINDOWS_BUILD LINUX_BUILD [SCREENSHOT_DIR]
set -euo pipefail

win=$(cd "$1" && pwd)
linux=$(cd "$2" && pwd)
shots=${3:-$win/screenshots}
here=$(cd "$(dirname "$0")" && pwd)
tool=$win/velko-firmware.exe
probe_program=$win/window-probe.exe
wine_dir=$win/wine
ports=$wine_dir/ports
for file in "$tool" "$probe_program" "$linux/bootloader-sim" "$linux/device-report"; do
  [ -x "$file" ] || { echo "FAIL: $file is not built"; exit 1; }
done
source "$here/../ui/xvfb-common.sh"
mkdir -p "$shots" "$ports"

# Wine's desktop belongs to the display its server started with. Alone, this
# script starts the server anew on its own display, and without one at the
# end; run by tests/windows/run-tests.sh, it shares that one's display.
if [ -z "${VELKO_SHARED_DISPLAY:-}" ]; then
  "$here/wine-prefix.sh" down "$wine_dir"
  "$here/wine-prefix.sh" up "$wine_dir"
  finish() {
    cleanup
    env -u DISPLAY "$here/wine-prefix.sh" down "$wine_dir"
  }
  trap finish EXIT
fi

start_device() {  # NAME [OPTIONS...]: a simulated device as port NAME
  local name=$1
  shift
  rm -rf "$ports/$name.files"
  mkdir -p "$ports/$name.files"
  "$linux/bootloader-sim" --dir "$ports" --name "$name" --time-limit 300 --log "$ports/$name.files/log" \
    --memory-out "$ports/$name.files/memory.hex" "$@" &
  pids+=($!)
  devices+=($!)
  for _ in $(seq 100); do [ -e "$ports/$name" ] && return; sleep 0.05; done
  echo "FAIL: the simulated device $name did not start"
  exit 1
}

probe() { "$here/wine-run.sh" "$wine_dir" "$probe_program" "$caption" | tr -d '\r'; }

# The control at a place of the client area: "CLASS VISIBLE L T W H TEXT".
control_at() { probe | awk -v left="$1" -v top="$2" '$1 == "control" && $4 == left && $5 == top { $1 = ""; print substr($0, 2) }'; }

shot() { sleep 0.3; scrot -o "$shots/$1.png"; }

# STATUS TEXT and COLOUR (red or blue) of the status line, on the screen too.
expect_status() {
  local label text visible left top width height origin counts
  label=$(control_at 16 56)
  read -r _ visible left top width height text <<<"$label"
  [ "$visible" = 1 ] && [ "$text" = "$1" ] || { echo "FAIL: status \"$1\" expected, shown: $label"; exit 1; }
  origin=$(xwininfo -id "$window" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF} END {print x, y}')
  scrot -o "$shots/status.png"
  counts=$(python3 "$here/pixel-colours.py" "$shots/status.png" $((${origin% *} + left)) $((${origin#* } + top)) \
    "$width" "$height")
  echo "status \"$text\": $counts pixels"
  case $2 in
    blue) [[ $counts =~ ^red\ 0\ blue\ [1-9] ]] ;;
    red) [[ $counts =~ ^red\ [1-9][0-9]*\ blue\ 0$ ]] ;;
  esac || { echo "FAIL: the status is not drawn in $2"; exit 1; }
}

expect_shown() {  # LEFT TOP 0|1: whether the control there is shown
  local line
  line=$(control_at "$1" "$2")
  [ "$(awk '{print $2}' <<<"$line")" = "$3" ] || { echo "FAIL: control at $1,$2: $line"; exit 1; }
}

devices=()
start_device COM2
start_device COM3 --silent

"$here/wine-run.sh" "$wine_dir" "$tool" &
tool_pid=$!
window=$(find_window)
[ -n "$window" ] || { echo "FAIL: no window named \"$caption\""; exit 1; }
sleep 0.5

place=$(probe | sed -n 's/^frame //p;s/^client //p' | tr '\n' ' ')
echo "frame and client area (Windows' view): $place"
[[ $place =~ ^626\ 149\ [0-9]+\ [0-9]+\ 249\ 104\ $ ]] || { echo "FAIL: expected frame at 626 149, client 249 104"; exit 1; }
size=$(xwininfo -id "$window" | awk '/^ *Width:/ {w = $2} /^ *Height:/ {h = $2} END {print w, h}')
echo "client area on the X server: $size"
[ "$size" = "249 104" ] || { echo "FAIL: client area $size"; exit 1; }
shot 1-start

# The port list has the focus: Down chooses COM1, which names no port here.
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
sleep 0.3
xdotool key Down
sleep 1
shot 2-missing-port
expect_status "Wrong COM Settings" red
expect_shown 152 56 1   # "Change COM"
expect_shown 136 16 0   # "Upgrade software"

# COM2, the device: Tab to "Upgrade software" (memo, "open", upgrade) and space.
xdotool key Down
sleep 1
expect_shown 136 16 1
expect_shown 16 56 0
xdotool key --delay 150 Tab Tab Tab space
wait_for_request "$ports/COM2.files/log" 06  # the finish
sleep 1
shot 3-after-update
expect_status "Programming Succesfull" blue

# Tab twice from "Upgrade software" (Button1, the port list), Down: COM3, silent.
xdotool key --delay 150 Tab Tab Down
sleep 1
xdotool key --delay 150 Tab Tab Tab space
for _ in $(seq 90); do
  [ "$(control_at 16 56 | cut -d' ' -f6-)" = "Programming error" ] && break
  sleep 1
done
shot 4-silent-device
expect_status "Programming error" red

# First close: the modal run ends and the window comes back; the second ends the tool.
xdotool key alt+F4
sleep 2
window=$(find_window)
[ -n "$window" ] || { echo "FAIL: the window did not come back after the first close"; exit 1; }
kill -0 "$tool_pid" || { echo "FAIL: the tool ended at the first close"; exit 1; }
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
xdotool key alt+F4
expect_exit_zero "$tool_pid"

kill "${devices[@]}"
wait "${devices[@]}" || true
report=$("$linux/device-report" "$here/../../image/firmware.hex" "$ports/COM2.files/memory.hex" "$ports/COM2.files/log")
echo "$report"
echo "screenshots in $shots"
grep -q "The device holds the image." <<<"$report" || { echo "FAIL: the device does not hold the image"; exit 1; }
echo "PASS"

#!/usr/bin/env bash
# The tool on the desktops users have, on a virtual X server with a window
# manager:
# - a Wayland session (WAYLAND_DISPLAY and XDG_SESSION_TYPE=wayland set): the
#   tool asks Qt for the X11 platform alone and its window keeps its stored
#   place (on a real Wayland desktop, through XWayland); a platform the user
#   names in QT_QPA_PLATFORM is the one used;
# - a desktop set to 200 % (QT_SCALE_FACTOR=2): the window twice as large.
#   Screenshots of "Wrong COM Settings" with its hint, of the open port list
#   with a port's hint and of "Upgrade software" go to the given folder.
# A SIGTERM ends the tool with exit code 0 each time.
# Usage: tests/ui/xvfb-desktop.sh [build dir] [screenshot folder]
# Tier: window device slow
set -euo pipefail

build=${1:-build}
shots=${2:-$(mktemp -d)}
tool=$build/velko-firmware
[ -x "$tool" ] || { echo "FAIL: $tool is not built"; exit 1; }
# Room for the window at twice its size, at twice its place.
screen_size=2560x1600
source "$(dirname "$0")/xvfb-common.sh"
source "$(dirname "$0")/../device/simulator.sh"
mkdir -p "$shots"

work=$(mktemp -d)
export VELKO_COM_DIR=$work
# COM1 leads nowhere; COM2 is a pseudo-terminal, as the simulated device's.
start_simulator "$build" "$work" COM2 --time-limit 120

# Starts the tool with the environment given as arguments; Qt names the
# platforms it was asked for in $work/qt.log. The log is emptied first: the
# background start empties it only when it gets to run, and until then the
# wait for the log's line would read the tool's before.
start_tool() {
  : >"$work/qt.log"
  env "$@" QT_LOGGING_RULES="qt.qpa.plugin=true" "$tool" 2>"$work/qt.log" &
  tool_pid=$!
  pids+=("$tool_pid")
}

# The platforms Qt was asked for, as it logs them.
logged_platforms() {
  sed -n 's/.*init_platform called with pluginNamesWithArguments "\([^"]*\)".*/\1/p' "$work/qt.log"
}
platforms_logged() { [ -n "$(logged_platforms)" ]; }

# The same, once Qt has logged them (at most 20 s).
asked_platforms() {
  wait_until 20 platforms_logged || true
  logged_platforms
}

expect_platform() {
  local asked
  asked=$(asked_platforms)
  echo "Qt was asked for the platform \"$asked\""
  [ "$asked" = "$1" ] || { echo "FAIL: expected \"$1\""; exit 1; }
}

end_tool() {
  kill -TERM "$tool_pid"
  expect_exit_zero "$tool_pid"
}

wayland=(WAYLAND_DISPLAY=wayland-velko-test XDG_SESSION_TYPE=wayland)

echo "== a Wayland session"
start_tool "${wayland[@]}"
expect_platform xcb
await_window
check_place "$window" "on X11 in a Wayland session"
end_tool

echo "== a Wayland session, the user's platform"
start_tool "${wayland[@]}" QT_QPA_PLATFORM=offscreen
expect_platform offscreen
end_tool

echo "== a desktop at 200 %"
start_tool QT_SCALE_FACTOR=2
await_window
place=$(frame_and_client "$window")
echo "frame at ${place% * *}, client area ${place#* * }"
[ "${place#* * }" = "498 208" ] || { echo "FAIL: expected a client area of 498 208"; exit 1; }
xdotool windowactivate --sync "$window"
sleep 0.3
# COM1: "Wrong COM Settings", and its reason while the pointer rests on it.
xdotool key Down
sleep 0.5
xdotool mousemove --window "$window" 60 124
sleep 1.5
scrot "$shots/scale-2-wrong-com-settings-hint.png"
# The open list, the pointer on COM2.
xdotool key alt+Down
sleep 0.5
xdotool mousemove --window "$window" 60 118
sleep 1.5
scrot "$shots/scale-2-port-list-hint.png"
xdotool key Escape
sleep 0.3
xdotool key Down
sleep 0.5
scrot "$shots/scale-2-upgrade-software.png"
end_tool
echo "screenshots in $shots"
echo "PASS"

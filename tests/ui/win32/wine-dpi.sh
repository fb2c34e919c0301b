#!/usr/bin/env bash
# The Windows build's window at another display scale under Wine, in a prefix
# of its own (<build>/wine-dpiN) that draws at N dots per inch, on a virtual
# screen of its own of 1920 x 1080 (a laptop's at 150 %), so that the other
# Windows tests keep their 96 DPI:
#   - the window's scaling tests (ui_win32_tests, Scaling.*) at that DPI;
#   - the tool itself: its frame at the scaled place and its client area
#     scaled, in Windows' view and the X server's;
#   - a port that does not exist: "Wrong COM Settings" and "Change COM" at
#     their scaled places;
#   - two closes end the tool with exit code 0.
# Screenshots go to the screenshot folder as dpiN-*.png.
# Usage: tests/ui/win32/wine-dpi.sh WINDOWS_BUILD DPI [SCREENSHOT_DIR]
# Tier: window
set -Eeuo pipefail
trap 'status=$?; echo "FAIL: line $LINENO: \"$BASH_COMMAND\" ended with status $status"' ERR

win=$(cd "$1" && pwd)
dpi=$2
shots=${3:-$win/screenshots}
here=$(cd "$(dirname "$0")" && pwd)
wine_scripts=$here/../../wine
tool=$win/velko-firmware.exe
probe_program=$win/window-probe.exe
window_tests=$win/ui_win32_tests.exe
wine_dir=$win/wine-dpi$dpi
for file in "$tool" "$probe_program" "$window_tests"; do
  [ -x "$file" ] || { echo "FAIL: $file is not built"; exit 1; }
done

unset VELKO_SHARED_DISPLAY
screen_size=1920x1080
source "$here/../xvfb-common.sh"
source "$here/wine-probe.sh"
mkdir -p "$shots"

# The prefix's server belongs to this display; its ports name nothing.
"$wine_scripts/wine-prefix.sh" down "$wine_dir"
"$wine_scripts/wine-prefix.sh" up "$wine_dir"
"$wine_scripts/wine-prefix.sh" dpi "$wine_dir" "$dpi"
finish() {
  cleanup
  env -u DISPLAY "$wine_scripts/wine-prefix.sh" down "$wine_dir"
}
trap finish EXIT

# 96-DPI pixels at this DPI, rounded as Windows' MulDiv rounds.
scaled() { echo $((($1 * dpi * 2 + 96) / 192)); }

echo "== the window's scaling tests at $dpi DPI =="
VELKO_EXPECT_DPI=$dpi "$wine_scripts/wine-run.sh" "$wine_dir" "$window_tests" --gtest_filter='Scaling.*' | tr -d '\r'

echo "== the tool at $dpi DPI =="
"$wine_scripts/wine-run.sh" "$wine_dir" "$tool" &
tool_pid=$!
await_window

expect_window_place "$(scaled 626)" "$(scaled 149)" "$(scaled 249)" "$(scaled 104)"
shot "dpi$dpi-1-start"

# The port list has the focus: Down chooses COM1, which names no port here;
# the status and the hint at their scaled places.
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
xdotool key Down
shown_at() {  # LEFT TOP TEXT: a control there, shown, with that text
  local line
  line=$(control_at "$(scaled "$1")" "$(scaled "$2")")
  [ "$(cut -d' ' -f2 <<<"$line")" = 1 ] && [ "$(cut -d' ' -f7- <<<"$line")" = "$3" ]
}
wait_until 60 shown_at 16 56 "Wrong COM Settings" || { echo "FAIL: no \"Wrong COM Settings\" at its place"; exit 1; }
wait_until 10 shown_at 152 56 "Change COM" || { echo "FAIL: no \"Change COM\" at its place"; exit 1; }
echo "status: $(control_at "$(scaled 16)" "$(scaled 56)")"
echo "hint: $(control_at "$(scaled 152)" "$(scaled 56)")"
shot "dpi$dpi-2-missing-port"

close_twice "$window" "$tool_pid"
echo "screenshots in $shots"
echo "PASS"

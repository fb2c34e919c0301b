# Shared by the scripts that look at the tool's window under Wine; sourced,
# not run. Uses wine_dir, probe_program, shots and window of the script, and
# caption, wait_until and frame_and_client of tests/ui/xvfb-common.sh.

probe_wine_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../wine" && pwd)

# What Windows says of the window (WindowProbe.cpp): "frame L T W H",
# "client W H", and "control CLASS VISIBLE L T W H TEXT" for each control.
probe() { "$probe_wine_scripts/wine-run.sh" "$wine_dir" "$probe_program" "$caption" | tr -d '\r'; }

# The control at a place of the client area: "CLASS VISIBLE L T W H TEXT".
control_at() { probe | awk -v left="$1" -v top="$2" '$1 == "control" && $4 == left && $5 == top { $1 = ""; print substr($0, 2) }'; }

shot() { scrot -o "$shots/$1.png"; }

# Windows' view of the window, "FRAME_L FRAME_T FRAME_W FRAME_H CLIENT_W
# CLIENT_H ", in `place`; succeeds when the frame is at LEFT TOP and the
# client area is WIDTH x HEIGHT.
window_place_is() {  # LEFT TOP WIDTH HEIGHT
  place=$(probe | sed -n 's/^frame //p;s/^client //p' | tr '\n' ' ') \
    && [[ $place =~ ^$1\ $2\ [0-9]+\ [0-9]+\ $3\ $4\ $ ]]
}

# Waits, at most 30 s, until Windows has the window's frame at LEFT TOP and
# its client area at WIDTH x HEIGHT; then the X server must show the client
# area at that size too.
expect_window_place() {  # LEFT TOP WIDTH HEIGHT
  local size
  wait_until 30 window_place_is "$@" || { echo "FAIL: expected frame at $1 $2, client $3 $4, not $place"; exit 1; }
  echo "frame and client area (Windows' view): $place"
  size=$(frame_and_client "$window")
  size=${size#* * }
  echo "client area on the X server: $size"
  [ "$size" = "$3 $4" ] || { echo "FAIL: client area $size"; exit 1; }
}

#!/usr/bin/env bash
# Start-up figures of the tool, measured from outside on a virtual X server:
# the time from the process's start until its window is shown, and the
# process's peak resident memory once it is up. The tool itself is not
# changed for this. Usage: scripts/startup-figures.sh [build dir] [runs]
set -euo pipefail

build=${1:-build}
runs=${2:-5}
tool=$build/velko-firmware
caption="VELKO Firmware 1Z10"

for program in Xvfb openbox xdotool; do
  command -v "$program" >/dev/null 2>&1 || { echo "SKIP: $program is not installed"; exit 0; }
done
[ -x "$tool" ] || { echo "$tool is not built" >&2; exit 1; }

display=:$((190 + RANDOM % 100))
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT

Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1
export VELKO_COM_DIR=$(mktemp -d)
unset QT_QPA_PLATFORM

printf '%-4s %16s %16s\n' run "shown after ms" "peak RSS KiB"
for run in $(seq "$runs"); do
  start=$(date +%s%N)
  "$tool" 2>/dev/null &
  pid=$!
  # Polled every 10 ms: xdotool's own --sync waits half a second per try.
  window=
  for _ in $(seq 2000); do
    window=$(xdotool search --onlyvisible --name "^$caption\$" 2>/dev/null | head -1) && [ -n "$window" ] && break
    sleep 0.01
  done
  shown=$(date +%s%N)
  sleep 0.5   # let the first paint settle before reading the peak
  peak=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status")
  printf '%-4s %16d %16s\n' "$run" $(( (shown - start) / 1000000 )) "$peak"
  # Two closes end the tool.
  xdotool windowactivate --sync "$window" key alt+F4
  sleep 0.5
  window=$(timeout 10 xdotool search --sync --onlyvisible --name "^$caption\$" | head -1)
  xdotool windowactivate --sync "$window" key alt+F4
  wait "$pid" || true
done

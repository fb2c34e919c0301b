#!/usr/bin/env bash
# Start-up figures of the tool, measured from outside on a virtual X server:
# the time from the process's start until its window is shown, and the
# process's peak resident memory once it is up. The tool itself is not
# changed for this. Usage: scripts/startup-figures.sh [build dir] [runs]
set -euo pipefail

build=${1:-build}
runs=${2:-5}
tool=$build/velko-firmware
[ -x "$tool" ] || { echo "$tool is not built" >&2; exit 1; }
source "$(dirname "$0")/../tests/ui/xvfb-common.sh"
export VELKO_COM_DIR=$(mktemp -d)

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

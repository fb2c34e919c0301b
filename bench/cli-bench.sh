#!/usr/bin/env bash
# Updates from the command line at the line's real speed: one device alone,
# then DEVICES devices at once, each a simulated bootloader at 9600 baud.
# Prints, for each run: the command's wall time, the worst programming stage
# among the devices against its line time (raw: stage / line), the wall time
# of the many against the one alone, and the processor time of the tool and
# its workers as a share of one core. Figures only, nothing asserted.
# Usage: bench/cli-bench.sh [--build DIR] [--devices N] [--baud B]
set -euo pipefail
build=build
devices=8
baud=9600
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2 ;;
    --devices) devices=$2 ;;
    --baud) baud=$2 ;;
    *) echo "usage: $0 [--build DIR] [--devices N] [--baud B]" >&2; exit 2 ;;
  esac
  shift 2
done
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../tests/device/simulator.sh"
tool=$build/velko-firmware
for program in "$tool" "$build/bootloader-sim" "$build/device-report"; do
  [ -x "$program" ] || { echo "$program is not built" >&2; exit 1; }
done
clock_ticks=$(getconf CLK_TCK)

# One run of N devices: "wall_s worst_raw worst_stage_s line_s cpu_ticks".
# It runs in a subshell of its own (read < <(run N)), so it stops its own
# simulators when it leaves, by a failure too; start_simulator adds each to
# pids.
run() {
  local count=$1 ports arguments=() logs=() worst=0 worst_stage=0 line=0 before after started ended
  local me=$BASHPID
  pids=()
  trap 'for pid in "${pids[@]}"; do stop_simulator "$pid"; done' EXIT
  ports=$(mktemp -d)
  for n in $(seq "$count"); do
    start_simulator "$build" "$ports" "COM$n" --baud "$baud" --log-times --time-limit 600 || exit 1
    logs+=("$simulator_log")
    arguments+=(--port "COM$n")
  done
  # The children's processor time, as this shell sees it once they are waited for.
  read -r before < <(awk '{print $14 + $15 + $16 + $17}' /proc/$me/stat)
  started=${EPOCHREALTIME/./}
  VELKO_COM_DIR=$ports "$tool" "${arguments[@]}" >/dev/null 2>&1 || { echo "FAIL: the update failed" >&2; exit 1; }
  ended=${EPOCHREALTIME/./}
  read -r after < <(awk '{print $14 + $15 + $16 + $17}' /proc/$me/stat)
  # Stopped, they write out their memory.
  for pid in "${pids[@]}"; do stop_simulator "$pid"; done
  pids=()
  for n in $(seq "$count"); do
    expect_device_holds_image "$build" "${logs[n - 1]}" "$ports/COM$n.files/memory.hex" >/dev/null ||
      { echo "FAIL: COM$n does not hold the image" >&2; exit 1; }
    read -r _ _ stage line_s _ raw _ < <(awk -v baud="$baud" -f "$here/stage-figures.awk" "${logs[n - 1]}")
    if awk -v a="$raw" -v b="$worst" 'BEGIN { exit !(a > b) }'; then
      worst=$raw
      worst_stage=$stage
      line=$line_s
    fi
  done
  rm -rf "$ports"
  echo "$(awk -v us=$((ended - started)) 'BEGIN { printf "%.2f", us / 1e6 }') $worst $worst_stage $line $((after - before))"
}

echo "tool: $tool    line: $baud baud    machine: $(nproc) cores    load: $(cut -d' ' -f1-3 /proc/loadavg)"
read -r one_wall one_raw one_stage one_line one_ticks < <(run 1)
read -r many_wall many_raw many_stage many_line many_ticks < <(run "$devices")
printf '%-10s %8s %10s %9s %9s %10s %8s\n' devices "wall s" "stage s" "line s" "raw" "vs one" "cpu %"
for row in "1 $one_wall $one_stage $one_line $one_raw $one_ticks" \
           "$devices $many_wall $many_stage $many_line $many_raw $many_ticks"; do
  read -r count wall stage line raw ticks <<<"$row"
  awk -v count="$count" -v wall="$wall" -v stage="$stage" -v line="$line" -v raw="$raw" -v ticks="$ticks" \
    -v hz="$clock_ticks" -v one="$one_wall" 'BEGIN {
      printf "%-10s %8.2f %10.2f %9.2f %9.4f %10.4f %8.2f\n", count, wall, stage, line, raw, wall / one,
        100 * ticks / hz / wall }'
done
echo "stage = the slowest device's programming stage; raw = stage / its line time; vs one = wall / the one" \
  "device's wall; cpu % = the tool and its workers, of one core"

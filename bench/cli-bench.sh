#!/usr/bin/env bash
# Updates from the command line at the line's real speed: one device alone,
# then DEVICES devices at once, each a simulated bootloader at 9600 baud,
# each named by its path as a user names /dev/ttyUSB7. Prints, for each run:
# the command's wall time, the worst programming stage among the devices
# against its line time (raw: stage / line), the wall time of the many
# against the one alone, the processor time of the tool and its workers as a
# share of one core, in all and per device, and the largest proportional
# and own memory (PSS, USS) of a worker; then the goals beside the figures. Figures only,
# nothing asserted.
# Usage: bench/cli-bench.sh [--build DIR] [--devices N] [--baud B]
set -euo pipefail
source "$(dirname "$0")/bench-options.sh" 32 "$@"
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../tests/device/simulator.sh"
tool=$build/velko-firmware
clock_ticks=$(getconf CLK_TCK)

# One run of N devices: "wall_s worst_raw worst_stage_s line_s cpu_ticks
# worker_pss_kib worker_uss_kib". It runs in a subshell of its own (read < <(run N)), so it
# stops its own simulators when it leaves, by a failure too; start_simulator
# adds each to pids.
run() {
  local count=$1 ports arguments=() logs=() worst=0 worst_stage=0 line=0 started ended tool_pid sampler_pid
  pids=()
  trap 'for pid in "${pids[@]}"; do stop_simulator "$pid"; done' EXIT
  ports=$(mktemp -d)
  for n in $(seq "$count"); do
    start_simulator "$build" "$ports" "device$n" --baud "$baud" --log-times --time-limit 600 || exit 1
    logs+=("$simulator_log")
    # The pseudo-terminal itself, as the system names it.
    arguments+=(--port "$(readlink -f "$ports/device$n")")
  done
  started=${EPOCHREALTIME/./}
  # A shell of its own waits for the tool, so that its children's processor
  # time is the tool's and its workers' alone, not the sampler's.
  bash -c 'status=0; "$@" >/dev/null 2>&1 || status=$?; read -r stat </proc/$$/stat; echo "${stat##*) }" >"$0"
           exit $status' "$ports/tool.stat" "$tool" "${arguments[@]}" &
  tool_pid=$!
  sample_worker_memory "$tool_pid" >"$ports/memory" &
  sampler_pid=$!
  wait "$tool_pid" || { echo "FAIL: the update failed" >&2; exit 1; }
  ended=${EPOCHREALTIME/./}
  wait "$sampler_pid" || true
  # Stopped, they write out their memory.
  for pid in "${pids[@]}"; do stop_simulator "$pid"; done
  pids=()
  for n in $(seq "$count"); do
    expect_device_holds_image "$build" "${logs[n - 1]}" "$ports/device$n.files/memory.hex" >/dev/null ||
      { echo "FAIL: device $n does not hold the image" >&2; exit 1; }
    read -r _ _ stage line_s _ raw _ < <(awk -v baud="$baud" -f "$here/stage-figures.awk" "${logs[n - 1]}")
    if awk -v a="$raw" -v b="$worst" 'BEGIN { exit !(a > b) }'; then
      worst=$raw
      worst_stage=$stage
      line=$line_s
    fi
  done
  # After the command's own pid and state: utime stime cutime cstime are
  # fields 12 to 15.
  local ticks
  ticks=$(awk '{ print $12 + $13 + $14 + $15 }' "$ports/tool.stat")
  local memory
  memory=$(cat "$ports/memory")
  rm -rf "$ports"
  echo "$(awk -v us=$((ended - started)) 'BEGIN { printf "%.2f", us / 1e6 }') $worst $worst_stage $line $ticks $memory"
}

# sample_worker_memory PID: while PID (the shell that runs the tool) lives,
# reads every second the memory of the tool's workers, its children; prints,
# in KiB, the largest of the workers' last readings (the first ones may catch
# a worker still being started, a copy of the tool): "PSS USS". PSS counts a
# share of the libraries that other processes map too, so it moves with what
# else runs; USS is the worker's own pages alone.
sample_worker_memory() {
  local shell=$1 tool worker reading pss uss largest_pss=0 largest_uss=0
  local -A last=()
  while kill -0 "$shell" 2>/dev/null; do
    for tool in $(cat /proc/"$shell"/task/*/children 2>/dev/null); do
      for worker in $(cat /proc/"$tool"/task/*/children 2>/dev/null); do
        reading=$(awk '$1 == "Pss:" { pss = $2 } $1 ~ /^Private_/ { uss += $2 } END { if (pss) print pss, uss }' \
          /proc/"$worker"/smaps_rollup 2>/dev/null) || continue
        [ -n "$reading" ] && last[$worker]=$reading
      done
    done
    sleep 1
  done
  for reading in "${last[@]}"; do
    read -r pss uss <<<"$reading"
    [ "$pss" -gt "$largest_pss" ] && largest_pss=$pss
    [ "$uss" -gt "$largest_uss" ] && largest_uss=$uss
  done
  echo "$largest_pss $largest_uss"
}

echo "tool: $tool    line: $baud baud    machine: $(nproc) cores    load: $(cut -d' ' -f1-3 /proc/loadavg)"
read -r one_wall one_raw one_stage one_line one_ticks one_pss one_uss < <(run 1)
read -r many_wall many_raw many_stage many_line many_ticks many_pss many_uss < <(run "$devices")
printf '%-8s %7s %8s %7s %7s %7s %7s %9s %8s %8s\n' devices "wall s" "stage s" "line s" raw "vs one" "cpu %" \
  "cpu %/dev" "PSS MiB" "USS MiB"
for row in "1 $one_wall $one_stage $one_line $one_raw $one_ticks $one_pss $one_uss" \
           "$devices $many_wall $many_stage $many_line $many_raw $many_ticks $many_pss $many_uss"; do
  read -r count wall stage line raw ticks pss uss <<<"$row"
  awk -v count="$count" -v wall="$wall" -v stage="$stage" -v line="$line" -v raw="$raw" -v ticks="$ticks" \
    -v hz="$clock_ticks" -v one="$one_wall" -v pss="$pss" -v uss="$uss" 'BEGIN {
      cpu = 100 * ticks / hz / wall
      printf "%-8s %7.2f %8.2f %7.2f %7.4f %7.4f %7.2f %9.3f %8.2f %8.2f\n", count, wall, stage, line, raw,
        wall / one, cpu, cpu / count, pss / 1024, uss / 1024 }'
done
echo "stage = the slowest device's programming stage; raw = stage / its line time; vs one = wall / the one" \
  "device's wall; cpu % = the tool and its workers, of one core (per device: divided by the devices);" \
  "PSS, USS = the largest proportional and own memory of a worker, as it ended"
# A pseudo-terminal paced at the line's speed hands over every byte on its
# own, and one wake-up per byte is the floor of that: 0.34-0.43 % of a core
# per device at 9600 baud. A USB adapter's packets are measured in the guest
# (bench/vm-bench.sh).
awk -v devices="$devices" -v wall="$many_wall" -v one="$one_wall" -v ticks="$many_ticks" -v hz="$clock_ticks" \
  -v pss="$many_pss" 'function verdict(ok) { return ok ? "met" : "NOT met" } BEGIN {
    per = 100 * ticks / hz / wall / devices
    printf "goals for %d devices: wall <= 1.01 x one (%.4f, %s); cpu <= 0.43 %% of a core per device (%.3f, %s);" \
      " PSS <= 4 MiB per worker (%.2f, %s)\n", devices, wall / one, verdict(wall / one <= 1.01), per,
      verdict(per <= 0.43), pss / 1024, verdict(pss <= 4096) }'

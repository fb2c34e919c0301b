#!/usr/bin/env bash
# Whole updates through the real window, as a user makes them: on a virtual X
# server with a window manager, the port chosen from the keyboard and
# "Upgrade software" pressed, against the simulated bootloader at line speed.
# Prints figures and asserts none of them.
#
# Per run: the load average before it; the time from the tool's start to its
# window shown; the programming stage (from the stage's first request to the
# finish command's reply) against its time on the wire at 10 bits a byte, raw
# and "typical" (the line's time plus the median turnaround for every gap);
# the tool's turnaround between a reply's last byte and the next request, as
# the simulator saw it (median, 90th percentile, worst); how late the
# simulator itself sent its replies, in all, which the stage includes but the
# tool does not cause; the processor time of the tool and of the X server over
# the stage, from /proc/PID/stat; and the tool's peak resident memory once the
# update is done.
#
# Usage: bench/window-update-bench.sh [options]
#   --build DIR       where bootloader-sim and device-report are (default build)
#   --tool CMD        command that starts the tool, split at spaces
#                     (default DIR/velko-firmware)
#   --port-setup CMD  shell command run before the tool starts, with the path
#                     of the simulator's port as $1; for a tool that maps port
#                     names its own way (VELKO_COM_DIR is always set)
#   --port-keys N     Down presses in the port list that choose the
#                     simulator's port (default 1: COM1)
#   --runs N          default 3
#   --keep-logs DIR   keeps each run's simulator log there as run-N.log
#   --baud B          default 9600
set -euo pipefail

build=build
tool=
port_setup=
port_keys=1
runs=3
baud=9600
keep_logs=
while [ $# -gt 0 ]; do
  case $1 in
  --build) build=$2 ;;
  --tool) tool=$2 ;;
  --port-setup) port_setup=$2 ;;
  --port-keys) port_keys=$2 ;;
  --runs) runs=$2 ;;
  --baud) baud=$2 ;;
  --keep-logs) keep_logs=$2 ;;
  *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
tool=${tool:-$build/velko-firmware}
read -ra tool_command <<<"$tool"
for program in "$build/bootloader-sim" "$build/device-report"; do
  [ -x "$program" ] || { echo "$program is not built" >&2; exit 1; }
done
source "$(dirname "$0")/../tests/ui/xvfb-common.sh"
source "$(dirname "$0")/../tests/device/simulator.sh"
clock_ticks=$(getconf CLK_TCK)
# A device's UART keeps time whatever its host does; the simulator stands in
# for one, so it runs at real-time priority where the system allows, and its
# own lateness stays out of the tool's figures as far as it can.
simulator_launcher=(chrt --fifo 1)
"${simulator_launcher[@]}" true 2>/dev/null || simulator_launcher=()

# utime + stime of a process, in clock ticks, into a variable. The command
# name in field 2 may hold spaces, so fields count from its closing parenthesis.
cpu_ticks() {  # pid variable
  local stat fields
  read -r stat <"/proc/$1/stat"
  read -ra fields <<<"${stat##*) }"
  printf -v "$2" '%d' $((fields[11] + fields[12]))
}

# Nothing here looks by starting a process again and again: on this kind of
# machine each start costs some 20 ms of processor, taken from the tool
# being measured. Times are bash's own clock, in microseconds.

# Follows the simulator's log as it grows until a line matches.
wait_for_line() {  # pattern seconds
  grep -m1 -Eq "$1" < <(timeout "$2" tail --pid="$simulator_pid" -n +1 -f "$simulator_log")
}

# Figures of the programming stage from the simulator's log.
stage_figures() { awk -v baud="$baud" -f "$(dirname "$0")/stage-figures.awk" "$1"; }

# Processor time in ticks as a share of the stage's wall time, in percent.
share() { awk -v t="$1" -v hz="$clock_ticks" -v us="$stage_us" 'BEGIN { printf "%.1f", 100 * t / hz / (us / 1e6) }'; }

echo "tool: $tool    line: $baud baud    machine: $(nproc) cores" \
  "   simulator: ${simulator_launcher[*]:-normal priority}"
printf '%-3s %-15s %8s %8s %8s %6s %8s %7s %7s %7s %7s %8s %6s %6s %8s\n' run "load 1/5/15 min" "start ms" \
  "stage s" "line s" "sim s" exchgs typical raw "med ms" "p90 ms" "worst ms" "cpu %" "X %" "peak MiB"
for run in $(seq "$runs"); do
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  ports=$(mktemp -d)
  start_simulator "$build" "$ports" COM1 --baud "$baud" --log-times --time-limit 600
  export VELKO_COM_DIR=$ports
  [ -z "$port_setup" ] || bash -c "$port_setup" port-setup "$ports/COM1"

  # The window manager's list of the windows it shows changes when the
  # tool's window comes up.
  coproc CLIENTS { xprop -root -spy _NET_CLIENT_LIST; }
  read -r _ <&"${CLIENTS[0]}"
  started=${EPOCHREALTIME/./}
  "${tool_command[@]}" 2>/dev/null &
  launched=$!
  pids+=("$launched")
  window=
  while read -r -t 20 _ <&"${CLIENTS[0]}"; do
    shown=${EPOCHREALTIME/./}
    window=$(xdotool search --name "^$caption\$" 2>/dev/null | head -1) && [ -n "$window" ] && break
  done
  kill "$CLIENTS_PID"
  wait "$CLIENTS_PID" 2>/dev/null || true
  [ -n "$window" ] || { echo "FAIL: no window named \"$caption\""; exit 1; }
  # The window's owner, which is not the started command when that is a loader.
  tool_pid=$(xdotool getwindowpid "$window" 2>/dev/null || echo "$launched")

  xdotool windowactivate --sync "$window"
  sleep 0.3
  for _ in $(seq "$port_keys"); do xdotool key Down; done
  sleep 0.5
  # Tab: Memo1, "open", "Upgrade software"; space presses it.
  xdotool key --delay 100 Tab Tab Tab space
  # The handshake's version request, then the stage's own at the timer's tick.
  wait_for_line '^REQ 2 ' 10 || { echo "FAIL: the programming stage did not start"; exit 1; }
  stage_began=${EPOCHREALTIME/./}
  cpu_ticks "$tool_pid" tool_before
  cpu_ticks "$xserver_pid" x_before
  wait_for_line '^REQ [0-9]+ 06' 120 || { echo "FAIL: no finish command"; exit 1; }
  stage_ended=${EPOCHREALTIME/./}
  cpu_ticks "$tool_pid" tool_after
  cpu_ticks "$xserver_pid" x_after
  peak_kib=$(awk '/^VmHWM:/ {print $2}' "/proc/$tool_pid/status")
  finish=$(grep -m1 -E '^REQ [0-9]+ 06' "$simulator_log" | cut -d' ' -f2)
  wait_for_line "^SENT $finish " 5 || { echo "FAIL: the finish command's reply was not sent"; exit 1; }
  close_twice "$window" "$tool_pid" >/dev/null

  stop_simulator "$simulator_pid"
  expect_device_holds_image "$build" "$simulator_log" "$simulator_memory" >/dev/null || exit 1
  read -r exchanges bytes stage line typical raw median p90 worst late faults < <(stage_figures "$simulator_log")
  [ "$faults" -eq 0 ] || echo "note: run $run had $faults retried exchanges"
  stage_us=$((stage_ended - stage_began))
  printf '%-3s %-15s %8d %8.2f %8.2f %6.2f %8d %7.4f %7.4f %7.2f %7.2f %8.2f %6s %6s %8.1f\n' "$run" "$load" \
    $(((shown - started) / 1000)) "$stage" "$line" "$late" "$exchanges" "$typical" "$raw" "$median" "$p90" "$worst" \
    "$(share $((tool_after - tool_before)))" "$(share $((x_after - x_before)))" \
    "$(awk -v k="$peak_kib" 'BEGIN { printf "%.1f", k / 1024 }')"
  [ -z "$keep_logs" ] || { mkdir -p "$keep_logs" && cp "$simulator_log" "$keep_logs/run-$run.log"; }
  rm -rf "$ports"
done
echo "wire bytes of the stage: $bytes; typical = (line + gaps x median turnaround) / line; raw = stage / line;" \
  "sim s = how late the simulator's replies left, in all (in the stage, not the tool's)"

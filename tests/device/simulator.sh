# Sourced, not run, by the scripts that put the simulated bootloader on a
# port: the tests on an X server, the demo and the window benchmark.

velko_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# start_simulator BUILD DIR NAME [OPTIONS...]: BUILD's bootloader-sim plays
# the device as port DIR/NAME, its log and memory going to DIR/NAME.files/
# (simulator_log, simulator_memory). Returns once the port is there, with
# simulator_pid set and added to the caller's pids. A command in the array
# simulator_launcher, when set, starts it (chrt, say).
start_simulator() {
  local build=$1 dir=$2 name=$3
  shift 3
  rm -rf "$dir/$name.files"
  mkdir -p "$dir/$name.files"
  simulator_log=$dir/$name.files/log
  simulator_memory=$dir/$name.files/memory.hex
  "${simulator_launcher[@]}" "$build/bootloader-sim" --dir "$dir" --name "$name" --log "$simulator_log" \
    --memory-out "$simulator_memory" "$@" &
  simulator_pid=$!
  pids+=("$simulator_pid")
  for _ in $(seq 400); do
    [ -e "$dir/$name" ] && return 0
    kill -0 "$simulator_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "FAIL: the simulated device $name did not start" >&2
  return 1
}

# stop_simulator PID: ends it, which writes out its memory.
stop_simulator() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# simulators_end_with_script DIR: when the sourcing script ends, however it
# ends, every simulator in pids is stopped and the folder DIR removed.
simulators_end_with_script() {
  simulators_folder=$1
  trap 'for pid in "${pids[@]}"; do stop_simulator "$pid"; done; rm -rf "$simulators_folder"' EXIT
}

# device_report BUILD LOG MEMORY: what the device received and holds, against
# the built-in image.
device_report() { "$1/device-report" "$velko_root/image/firmware.hex" "$3" "$2"; }

# expect_device_holds_image BUILD LOG MEMORY: the report, and a failure
# unless the device holds the image.
expect_device_holds_image() {
  local report
  report=$(device_report "$@")
  echo "$report"
  grep -q "The device holds the image." <<<"$report" || { echo "FAIL: the device does not hold the image"; return 1; }
}

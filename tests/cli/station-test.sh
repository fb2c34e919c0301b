#!/bin/bash
# The station against simulated bootloaders that come and go as devices are
# attached and taken off: station-test.sh BUILD CASE. Each wait is for an
# event (a line of the station, a file), bounded only so that a fault fails
# the test instead of hanging it. Each case declares its tier above it.
set -u
build=$1
case_name=$2
source "$(dirname "$0")/../device/simulator.sh"
pids=()
work=$(mktemp -d "${TMPDIR:-/tmp}/velko-station-XXXXXX")
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for f in "$work"/*.err; do [ -e "$f" ] && { echo "--- $f"; cat "$f"; }; done
  exit 1
}

# unwrapped FILE: its lines, each line the tool broke to fit 80 columns
# joined again, without the time an event line begins with off a terminal.
unwrapped() {
  sed -e ':a' -e 'N' -e '$!ba' -e 's/\n   */ /g' "$1" 2>/dev/null |
    sed -E 's/^20[0-9]{2}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z //'
}

# wait_for FILE PATTERN [COUNT]: until FILE has COUNT (1) lines matching.
wait_for() {
  local count=${3:-1}
  for _ in $(seq 2400); do
    [ "$(unwrapped "$1" | grep -c -- "$2")" -ge "$count" ] && return 0
    sleep 0.05
  done
  fail "no $count lines \"$2\" in $1"
}

# start_station NAME COMDIR OPTIONS...: the station as NAME, its standard
# input a FIFO that `press NAME` writes an Enter to, its output in
# $work/NAME.out and .err; station_pid set. A command in station_prefix, when
# set, runs before it (a limit, say).
start_station() {
  local name=$1 comdir=$2
  shift 2
  mkfifo "$work/$name.in"
  (eval "${station_prefix-}"; exec env VELKO_COM_DIR="$comdir" "$build/velko-firmware" --station "$@") \
    <"$work/$name.in" >"$work/$name.out" 2>"$work/$name.err" &
  station_pid=$!
  pids+=("$station_pid")
  # Held open, so that the station's input does not end between presses.
  eval "exec {fifo_$name}>\"$work/$name.in\""
  # station_ready, when set, is what to wait for instead (empty: nothing).
  [ -z "${station_ready-station on}" ] || wait_for "$work/$name.err" "${station_ready-station on}"
}
# press NAME [TEXT]: TEXT (none by default) typed or scanned, then Enter.
press() { local fd="fifo_$1"; printf '%s\r\n' "${2:-}" >&"${!fd}"; }

# ends_with STATUS PID [WHAT]: waits for the station PID to end, and fails,
# saying WHAT, unless its exit status is STATUS.
ends_with() {
  wait "$2"
  local status=$?
  [ "$status" = "$1" ] || fail "${3:+$3: }exit status $status, not $1"
}
# end_station PID [STATUS [WHAT]]: Ctrl+C, then ends_with STATUS (0).
end_station() {
  kill -INT "$1"
  ends_with "${2:-0}" "$1" "${3-}"
}

# attach NAME COMDIR [OPTIONS...]: a device on port NAME; its files in
# $work/dev-$NAME-K (K counts the devices on that port).
declare -A attached
attach() {
  local name=$1 dir=$2
  shift 2
  start_simulator "$build" "$dir" "$name" "$@" || fail "no simulated device $name"
  eval "sim_$name=$simulator_pid; log_$name=$simulator_log; memory_$name=$simulator_memory"
}
# detach NAME: the device taken off (its port goes), its memory written out.
detach() {
  local pid="sim_$1"
  stop_simulator "${!pid}"
}
log_of() { local log="log_$1"; echo "${!log}"; }

# stops_before_next PID ERR COMDIR WHAT: the station PID, which cannot record
# (WHAT), said on ERR that it stops; it ends with exit status 1, and a device
# attached next, on COM2, is never touched.
stops_before_next() {
  attach COM2 "$3"
  ends_with 1 "$1" "$4"
  unwrapped "$2" | grep -q "stops" || fail "$4: the station did not say it stops"
  [ "$(grep -c "^REQ" "$(log_of COM2)")" = 0 ] || fail "$4: a device was updated after that"
}
memory_of() { local memory="memory_$1"; echo "${!memory}"; }
finishes() { grep -c "^REQ [0-9]* 06" "$(log_of "$1")"; }

# whole_records LOG: "RECORDS TORN", the lines of LOG that are whole JSON
# records, and its other lines.
whole_records() { "$build/record-reader" count "$1"; }
# field LINE NAME: the field of the record LINE, a string as its text, any
# other value (null, say) as compact JSON; nothing when it has no such field.
field() { "$build/record-reader" field "$1" "$2"; }

mkdir -p "$work/ports"
ports=$work/ports
case $case_name in
# Long by design; the board ids' case keeps the quick tier's watch on a
# station of several ports.
# Tier of three_devices: device slow
three_devices)
  # Three devices one after another on one port: each updated once, each
  # recorded, and each holds the image.
  start_station s "$ports" -p COM1 --log "$work/log"
  for k in 1 2 3; do
    attach COM1 "$ports"
    wait_for "$work/s.err" "COM1: updated" $k
    [ "$(finishes COM1)" = 1 ] || fail "device $k was not updated exactly once"
    detach COM1
    expect_device_holds_image "$build" "$(log_of COM1)" "$(memory_of COM1)" >/dev/null || fail "device $k"
    wait_for "$work/s.err" "COM1: gone" $k
  done
  end_station "$station_pid"
  read -r records torn < <(whole_records "$work/log")
  [ "$records $torn" = "3 0" ] || fail "$records records, $torn torn lines in the log"
  while read -r line; do
    [ "$(field "$line" result)" = updated ] || fail "a record says $line"
    [ "$(field "$line" bootloaderVersion)" = 0002010A ] || fail "no version reply in $line"
    [[ $(field "$line" start) =~ ^20[0-9]{2}-[0-9]{2}-[0-9]{2}T[0-9:]{8}\.[0-9]{3}Z$ ]] || fail "start in $line"
    [ "$(field "$line" device)" = "$ports/COM1" ] || fail "device path in $line"
  done <"$work/log"
  unwrapped "$work/s.err" | grep -q "updated 3, failed 0" || fail "no totals"
  ;;
# Tier of left_alone: device
left_alone)
  # A device left attached is not touched again while another port's whole
  # update runs; Enter starts every port that waits.
  start_station s "$ports" -p COM1 -p COM2
  attach COM1 "$ports"
  wait_for "$work/s.err" "COM1: updated"
  attach COM2 "$ports"
  wait_for "$work/s.err" "COM2: updated"
  [ "$(finishes COM1)" = 1 ] || fail "COM1 was touched again"
  wakes=$(grep -c WAKE "$(log_of COM1)")
  attach COM3 "$ports"  # not a port of the station: never touched
  press s
  wait_for "$work/s.err" "COM1: updated" 2
  wait_for "$work/s.err" "COM2: updated" 2
  [ "$(finishes COM1) $(finishes COM2)" = "2 2" ] || fail "Enter did not update each port once more"
  [ "$(grep -c "^REQ" "$(log_of COM3)")" = 0 ] || fail "a port not given was touched"
  [ "$wakes" -gt 0 ] || fail "no wake-up text for COM1's update"
  end_station "$station_pid"
  ;;
# Tier of failure: device
failure)
  # A failure is recorded with its step and does not start again by itself.
  start_station s "$ports" -p COM1 -p COM2 --json --log "$work/log"
  attach COM1 "$ports" --fail-erase 3:2
  wait_for "$work/s.err" "COM1: failed at erase"
  requests=$(grep -c "^REQ" "$(log_of COM1)")
  attach COM2 "$ports"
  wait_for "$work/s.err" "COM2: updated"
  [ "$(grep -c "^REQ" "$(log_of COM1)")" = "$requests" ] || fail "the failed port was tried again"
  end_station "$station_pid" 1 "after a failure"
  cmp -s "$work/log" "$work/s.out" || fail "--json and --log differ"
  failed=$(grep '"port":"COM1"' "$work/log")
  [ "$(field "$failed" result) $(field "$failed" step)" = "failed erase" ] || fail "the record says $failed"
  [[ $(field "$failed" reason) == "no valid reply to the erase command 2 "* ]] || fail "no reason in $failed"
  ;;
# An update at the line's speed to interrupt: long by design.
# Tier of ctrl_c: device slow
ctrl_c)
  # Ctrl+C during an update: it runs to its end, no new one starts, then
  # the summary.
  start_station s "$ports" -p COM1 -p COM2
  attach COM1 "$ports" --baud 19200
  wait_for "$work/s.err" "COM1: program"
  kill -INT "$station_pid"
  wait_for "$work/s.err" "no new update starts"
  attach COM2 "$ports"
  ends_with 0 "$station_pid"
  unwrapped "$work/s.err" | grep -q "COM1: updated" || fail "the update under way did not finish"
  grep -q "COM1 .* updated" "$work/s.out" || fail "no summary"
  [ "$(grep -c "^REQ" "$(log_of COM2)")" = 0 ] || fail "an update started after Ctrl+C"
  detach COM1
  expect_device_holds_image "$build" "$(log_of COM1)" "$(memory_of COM1)" >/dev/null || fail "COM1"
  ;;
# Tier of ctrl_c_handshake: device
ctrl_c_handshake)
  # Ctrl+C while a device is still in its handshake: its update stops at
  # once, untouched, and the station ends with exit status 1.
  start_station s "$ports" -p COM1 --log "$work/log"
  attach COM1 "$ports" --silent
  wait_for "$(log_of COM1)" "^REQ"
  kill -INT "$station_pid"
  ends_with 1 "$station_pid"
  [ "$(grep -c "^REQ [0-9]* 03" "$(log_of COM1)")" = 0 ] || fail "the device was erased"
  record=$(cat "$work/log")
  [ "$(field "$record" reason); $(field "$record" state)" = \
    "stopped at an interrupt before its erase began; not touched" ] || fail "the record says $record"
  ;;
# Tier of second_ctrl_c: device
second_ctrl_c)
  # A second Ctrl+C abandons the update under way, and says what became of
  # the device.
  start_station s "$ports" -p COM1 --log "$work/log"
  attach COM1 "$ports" --baud 19200
  wait_for "$work/s.err" "COM1: program"
  # The worker tells its figures at each whole per cent: wait until the
  # device has taken enough blocks for some to have been told.
  wait_for "$(log_of COM1)" "^REPLY [0-9]* 02 00" 60
  kill -INT "$station_pid"
  wait_for "$work/s.err" "no new update starts"
  kill -INT "$station_pid"
  ends_with 130 "$station_pid"
  grep -q "COM1 .* failed at program" "$work/s.out" || fail "no summary: $(cat "$work/s.out")"
  record=$(cat "$work/log")
  [ "$(field "$record" reason); $(field "$record" state)" = \
    "abandoned at a second interrupt; left partly written: update it again" ] || fail "the record says $record"
  # What the worker told before it ended: the blocks the device took, the
  # bootloader's version and the real time.
  acknowledged=$(grep -c "^REPLY [0-9]* 02 00" "$(log_of COM1)")
  blocks=$(field "$record" blocks) bytes=$(field "$record" bytes) seconds=$(field "$record" seconds)
  # The seconds are written to a tenth, and compared in tenths.
  [ "$(field "$record" bootloaderVersion)" = 0002010A ] &&
    [[ "$blocks $bytes $seconds" =~ ^[0-9]+\ [0-9]+\ [0-9]+\.[0-9]$ ]] &&
    ((0 < blocks && blocks <= acknowledged && blocks >= acknowledged - 20 && bytes == 8 * blocks &&
      10#${seconds/./} > 10)) || fail "the record says $record, with $acknowledged blocks acknowledged"
  ;;
# Rounds of two stations at once: long by design.
# Tier of two_stations: device slow
two_stations)
  # Two stations append to one log at once, round after round: only whole
  # lines.
  mkdir -p "$work/a" "$work/b"
  rounds=${STATION_ROUNDS:-8}
  start_station a "$work/a" -p COM1 -p COM2 -p COM3 --log "$work/log"
  pid_a=$station_pid
  start_station b "$work/b" -p COM1 -p COM2 -p COM3 --log "$work/log"
  pid_b=$station_pid
  for n in 1 2 3; do attach COM$n "$work/a"; attach COM$n "$work/b"; done
  for round in $(seq $rounds); do
    for s in a b; do for n in 1 2 3; do wait_for "$work/$s.err" "COM$n: updated" "$round"; done; done
    [ "$round" = $rounds ] || { press a; press b; }
  done
  end_station $pid_a 0 "station a"
  end_station $pid_b 0 "station b"
  read -r records torn < <(whole_records "$work/log")
  echo "two stations, $rounds rounds of 3 devices each: records appended $records, lines torn $torn"
  [ "$records $torn" = "$((2 * 3 * rounds)) 0" ] || fail "$records records, $torn torn lines"
  ;;
# Tier of log_full: device
log_full)
  # A log that cannot be written: at the start no device is touched; once
  # full, the station stops before the next device.
  attach COM1 "$ports"
  station_ready= start_station full "$ports" -p COM1 --log /dev/full
  ends_with 1 "$station_pid" "with /dev/full"
  unwrapped "$work/full.err" | grep -q "cannot be written" || fail "no clear message: $(cat "$work/full.err")"
  [ "$(grep -c "^REQ" "$(log_of COM1)")" = 0 ] || fail "a device was touched without a log"
  # A log with no room left under a file-size limit: the first update's
  # record does not fit, so the station stops, and the file keeps no part
  # of it.
  printf '{"filler":"%s"}\n' "$(printf 'x%.0s' $(seq 990))" >"$work/log"
  station_prefix="ulimit -f 1" station_ready= start_station s "$ports" -p COM1 -p COM2 --log "$work/log"
  wait_for "$work/s.err" "COM1: updated"
  wait_for "$work/s.err" "cannot be written"
  stops_before_next "$station_pid" "$work/s.err" "$ports" "the log filled"
  read -r records torn < <(whole_records "$work/log")
  [ "$records $torn" = "1 0" ] || fail "$records records, $torn torn lines"
  ;;
# Long by design; the plain command line's own test of a kill keeps the
# quick tier's watch on the same worker.
# Tier of killed: device slow
killed)
  # The station killed outright mid-update: the worker carries on, and keeps
  # the update's record itself, true to what became of the device.
  start_station s "$ports" -p COM1 --log "$work/log" --tag lot=7
  attach COM1 "$ports" --baud 230400
  wait_for "$work/s.err" "COM1: program"
  kill -KILL "$station_pid"
  wait_for "$work/log" '"result":"updated"'
  detach COM1
  expect_device_holds_image "$build" "$(log_of COM1)" "$(memory_of COM1)" >/dev/null || fail "COM1"
  read -r records torn < <(whole_records "$work/log")
  [ "$records $torn" = "1 0" ] || fail "$records records, $torn torn lines"
  record=$(cat "$work/log")
  [ "$(field "$record" blocks) $(field "$record" bootloaderVersion)" = "975 0002010A" ] || fail "the record says $record"
  [ "$(field "$record" tags) $(field "$record" boardId)" = '{"lot":"7"} null' ] || fail "the tags in $record"
  ;;
# Tier of log_moved: device
log_moved)
  # The log renamed (rotated), deleted or replaced by a link while the station
  # runs: the next record says so, and the station stops before the next
  # device, exit status 1.
  for how in renamed deleted linked; do
    dir=$work/$how
    mkdir -p "$dir"
    start_station "$how" "$dir" -p COM1 -p COM2 --log "$dir/log"
    case $how in
    renamed) mv "$dir/log" "$dir/log.1" ;;
    deleted) rm "$dir/log" ;;
    linked) mv "$dir/log" "$dir/elsewhere"; ln -s "$dir/elsewhere" "$dir/log" ;;
    esac
    attach COM1 "$dir"
    wait_for "$work/$how.err" "no longer the file opened at the start"
    stops_before_next "$station_pid" "$work/$how.err" "$dir" "the log $how"
    [ "$(finishes COM1)" = 1 ] || fail "$how: COM1 was not updated"
    if [ $how = renamed ]; then
      read -r records torn < <(whole_records "$dir/log.1")
      [ "$records $torn" = "1 0" ] || fail "renamed: $records records, $torn torn lines in the file held open"
    fi
    detach COM1
    detach COM2
  done
  ;;
# Tier of quiet: device
quiet)
  # -q: how each update ended and errors, no table, steps nor other events;
  # the summary at the end.
  attach COM1 "$ports"
  station_ready= start_station s "$ports" -q -p COM1
  wait_for "$work/s.err" "COM1: updated"
  end_station "$station_pid"
  told=$(unwrapped "$work/s.err" | grep -v -e "^COM1: updated in " -e "^velko-firmware: no new update starts" \
    -e "^velko-firmware: station ended: ") || true
  [ -z "$told" ] || fail "a quiet station told: $told"
  grep -q "COM1 .* updated" "$work/s.out" || fail "no summary"
  ;;
# Tier of command_line: device
command_line)
  # The plain command line keeps the same records, with the fields the user
  # tags them with, written as every JSON string is.
  attach COM1 "$ports"
  VELKO_COM_DIR=$ports "$build/velko-firmware" -p COM1 --json --log "$work/log" --tag operator=ann \
    --tag "lot=4\"2 $(printf '\033[2J')" >"$work/out" 2>"$work/cl.err" || fail "exit status $?"
  cmp -s "$work/log" "$work/out" || fail "--json and --log differ"
  line=$(cat "$work/log")
  [ "$(field "$line" result) $(field "$line" blocks)" = "updated 975" ] || fail "the record says $line"
  [ "$(field "$line" tags)" = '{"operator":"ann","lot":"4\"2 \u001b[2J"}' ] || fail "the tags in $line"
  [ "$(field "$line" boardId)" = null ] || fail "a board id in $line"
  # The record names the build that made it as -V does.
  [ "velko-firmware $(field "$line" toolVersion)" = "$("$build/velko-firmware" -V)" ] ||
    fail "the record's toolVersion is not -V's: $line"
  ;;
# Tier of board_id: device
board_id)
  # A board id scanned before Enter names the board of the update that Enter
  # starts; a device plugged in, or a bare Enter, has none. The table shows
  # it; off a terminal every event line begins with the time.
  start_station s "$ports" -p COM1 -p COM2 --ask-board-id --tag lot=7 --log "$work/log"
  # An id with no port waiting is dropped, not kept for a device to come.
  press s "PCB-0001"
  wait_for "$work/s.err" "board PCB-0001: no port waits for it"
  attach COM1 "$ports"
  attach COM2 "$ports"
  wait_for "$work/s.err" "COM1: updated"
  wait_for "$work/s.err" "COM2: updated"
  # One id goes on the first port that waits, the next on the next.
  press s "  PCB-0042 "
  press s "PCB-0043"
  wait_for "$work/s.err" "COM1: board PCB-0042, updating"
  wait_for "$work/s.err" "COM2: board PCB-0043, updating"
  wait_for "$work/s.err" "COM1: updated" 2
  wait_for "$work/s.err" "COM2: updated" 2
  press s
  wait_for "$work/s.err" "COM1: updated" 3
  wait_for "$work/s.err" "COM2: updated" 3
  end_station "$station_pid"
  # Each record's port and board id; the records of each round in the order
  # their updates ended.
  ids=()
  while IFS= read -r line || [ -n "$line" ]; do
    [ "$(field "$line" tags) $(field "$line" result)" = '{"lot":"7"} updated' ] ||
      fail "the records: $(cat "$work/log")"
    ids+=("$(field "$line" port)=$(field "$line" boardId)")
  done <"$work/log"
  round() { printf '%s\n' "$@" | sort | tr '\n' ' '; }
  [ "${#ids[@]}" = 6 ] && [ "$(round "${ids[@]:0:2}")" = "COM1=null COM2=null " ] &&
    [ "$(round "${ids[@]:2:2}")" = "COM1=PCB-0042 COM2=PCB-0043 " ] &&
    [ "$(round "${ids[@]:4:2}")" = "COM1=null COM2=null " ] || fail "the records: $(cat "$work/log")"
  # A line that goes on below its words is part of its event.
  untimed=$(grep -cvE '^(20[0-9]{2}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z |   )' "$work/s.err")
  [ "$untimed" = 0 ] || fail "$untimed event lines without their time"
  ;;
*)
  fail "no case $case_name"
  ;;
esac
echo "PASS: $case_name"

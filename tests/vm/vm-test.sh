#!/bin/bash
# The tool through the kernel's own FTDI driver, in a Linux guest under QEMU
# (tests/vm/guest.sh), each device a simulated bootloader on the host behind
# an emulated FT232 adapter (USB 0403:6001) with a serial number of its own:
# vm-test.sh BUILD GROUP. One guest is booted per group and its cases run in
# it one after another; each judges the devices' memory and the tool's
# records. Skips, saying why in one line, where the guest's packages are
# missing. Each group declares its tier above it.
set -u
build=$1
group=$2
source "$(dirname "$0")/adapters.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/velko-vm-XXXXXX")
fail() {
  echo "FAIL: $*"
  exit 1
}
# record FILE SERIAL: the one record in FILE of the adapter with that serial.
record() { grep "\"usbSerial\":\"$2\"" "$1"; }
has() { [[ $1 == *"$2"* ]]; }

adapters() {
  # An update through /dev/ttyUSBn: byte-exact, recorded with the adapter's
  # USB identity, its latency timer at 1 ms while the tool holds it: only the
  # tool's low-latency request sets that (a plain open leaves it as it was,
  # 0 on the emulated adapter).
  plug A1 || fail "no adapter A1"
  in_guest single <<EOF || fail "the update through ftdi_sio failed: $(cat "$work"/single.*)"
tty=\$(tty_of A1) || exit 1
\$tool -p \$tty --json --log $work/single.log >$work/single.out 2>$work/single.err &
tool_pid=\$!
while kill -0 \$tool_pid 2>/dev/null; do
  echo "\$(tail -n 1 $work/single.err) \$(cat /sys/class/tty/\${tty#/dev/}/device/latency_timer)"
  sleep 0.02
done >$work/latency
wait \$tool_pid
EOF
  retire A1 && holds_image A1 || fail "A1 does not hold the image"
  line=$(cat "$work/single.log")
  for field in '"result":"updated"' '"device":"/dev/ttyUSB' '"usbVid":"0403"' '"usbPid":"6001"' '"usbSerial":"A1"'; do
    has "$line" "$field" || fail "no $field in the record $line"
  done
  grep -q ": program 1$" "$work/latency" || fail "no latency timer read during the update"
  grep ": program " "$work/latency" | grep -qv ": program 1$" &&
    fail "the latency timer was not 1 ms throughout: $(grep ': program' "$work/latency" | sort | uniq -c)"
  echo "PASS: an update through ftdi_sio, latency timer 1 during it"

  # One adapter of several chosen by its serial number, then by its by-id
  # link; the others are not touched.
  for serial in B1 B2 B3; do plug $serial || fail "no adapter $serial"; done
  in_guest choose <<EOF || fail "an update of a chosen adapter failed: $(cat "$work"/choose-*.err)"
tty_of B1 >/dev/null && tty_of B2 >/dev/null && tty_of B3 >/dev/null || exit 1
\$tool -p usb:0403:6001:B2 --json --log $work/choose.log >/dev/null 2>$work/choose-serial.err || exit 1
\$tool -p \$(by_id B3) --json --log $work/choose.log >/dev/null 2>$work/choose-by-id.err
EOF
  for serial in B1 B2 B3; do retire $serial; done
  [ "$(requests_to B1)" = 0 ] || fail "B1 was touched"
  holds_image B2 || fail "B2, chosen as usb:0403:6001:B2, does not hold the image"
  holds_image B3 || fail "B3, chosen by its by-id link, does not hold the image"
  has "$(record "$work/choose.log" B2)" '"result":"updated"' ||
    fail "B2's record: $(record "$work/choose.log" B2)"
  has "$(record "$work/choose.log" B3)" '"port":"/dev/serial/by-id/usb-QEMU_QEMU_USB_SERIAL_B3-if00-port0"' ||
    fail "B3's record: $(record "$work/choose.log" B3)"
  echo "PASS: usb:0403:6001:SERIAL and a by-id link choose one adapter of several"

  # Four adapters at once, every FT232 plugged in.
  for serial in D1 D2 D3 D4; do plug $serial || fail "no adapter $serial"; done
  in_guest four <<EOF || fail "four at once: $(cat "$work/four.err")"
for serial in D1 D2 D3 D4; do tty_of \$serial >/dev/null || exit 1; done
\$tool -p usb:0403:6001 --json --log $work/four.log >/dev/null 2>$work/four.err
EOF
  for serial in D1 D2 D3 D4; do
    retire $serial
    holds_image $serial || fail "$serial does not hold the image"
    has "$(record "$work/four.log" $serial)" '"result":"updated"' || fail "$serial's record: $(cat "$work/four.log")"
  done
  echo "PASS: four adapters at once"
}

in_use() {
  # A second tool on an adapter in use is refused, naming the program that
  # holds it; two Ctrl+C end the first one, and the adapter can be taken
  # again at once.
  # At the line's speed, so that the first is still at work for the rest.
  plug C1 --baud 9600 || fail "no adapter C1"
  spawn_in_guest holder <<EOF
\$tool -p usb:0403:6001:C1 >/dev/null 2>$work/holder.err &
echo \$! >$work/holder.pid
wait \$!
EOF
  wait_for "$work/holder.err" ": program" || fail "the first tool did not start: $(cat "$work/holder.err")"
  in_guest second <<EOF && fail "a second tool took the adapter in use"
tty=\$(tty_of C1)
\$tool -p \$tty >$work/second.err 2>&1
EOF
  holder=$(cat "$work/holder.pid")
  # The summary's lines are wrapped to a width: read as one text.
  refusal=$(tr -s '\n ' ' ' <"$work/second.err")
  grep -Eq "in use by another program \(process [0-9]+ \(velko-firmware\)" <<<"$refusal" ||
    fail "the refusal names no holder: $refusal"
  # The holder named is the first tool or one of its workers.
  named=$(grep -Eo "process [0-9]+" <<<"$refusal" | head -n 1 | cut -d' ' -f2)
  in_guest named <<EOF || fail "process $named, named as the holder, is not the first tool ($holder) or its worker"
[ $named = $holder ] || [ "\$(awk '{ print \$4 }' /proc/$named/stat)" = $holder ]
EOF
  in_guest interrupt <<EOF || fail "the first tool did not end as two Ctrl+C ask"
# The second once the tool has told what the first does.
kill -INT $holder
# Its lines are wrapped to a width: read as one text.
told() { tr -s '\n ' ' ' <$work/holder.err | grep -q "a second Ctrl+C abandons"; }
for _ in \$(seq 300); do told && break; sleep 0.1; done
kill -INT $holder
for _ in \$(seq 300); do kill -0 $holder 2>/dev/null || exit 0; sleep 0.1; done
exit 1
EOF
  wait_in_guest holder 60
  status=$?
  [ $status = 130 ] || fail "the interrupted tool ended with $status, not 130: $(cat "$work/holder.err")"
  in_guest again <<EOF || fail "the adapter was not taken again after the interrupt: $(cat "$work/again.err")"
\$tool -p usb:0403:6001:C1 --json --log $work/again.log >/dev/null 2>$work/again.err
EOF
  retire C1 && holds_image C1 || fail "C1, updated again, does not hold the image"
  echo "PASS: an adapter in use refused with its holder named, taken again after two Ctrl+C"
}

station() {
  # A station on one adapter chosen by its serial number leaves the other
  # alone.
  plug E1 || fail "no adapter E1"
  plug E2 || fail "no adapter E2"
  spawn_in_guest chosen <<EOF
tty_of E1 >/dev/null && tty_of E2 >/dev/null || exit 1
\$tool --station -p usb:0403:6001:E2 --log $work/chosen.log >/dev/null 2>$work/chosen.err </dev/null &
echo \$! >$work/chosen.pid
wait \$!
EOF
  wait_for "$work/chosen.err" ": updated" || fail "the station did not update E2: $(cat "$work/chosen.err")"
  in_guest chosen-end <<<"kill -INT \$(cat $work/chosen.pid)"
  wait_in_guest chosen 60 || fail "the station ended with $?, not 0: $(cat "$work/chosen.err")"
  retire E1
  retire E2
  [ "$(requests_to E1)" = 0 ] || fail "E1 was touched"
  holds_image E2 || fail "E2 does not hold the image"
  has "$(cat "$work/chosen.log")" '"usbSerial":"E2"' || fail "the record: $(cat "$work/chosen.log")"
  echo "PASS: a station on usb:0403:6001:E2 updates that adapter alone"

  # A station on every FT232: devices plugged in one after another, one
  # unplugged in the middle of its update and plugged in again; each update
  # recorded as it happened.
  spawn_in_guest every <<EOF
\$tool --station -p usb:0403:6001 --log $work/every.log >/dev/null 2>$work/every.err </dev/null &
echo \$! >$work/every.pid
wait \$!
EOF
  wait_for "$work/every.err" "station on" || fail "no station: $(cat "$work/every.err")"
  plug F1 || fail "no adapter F1"
  wait_for "$work/every.err" ": updated" 1 || fail "F1 was not updated: $(cat "$work/every.err")"
  plug F2 || fail "no adapter F2"
  wait_for "$work/every.err" ": updated" 2 || fail "F2 was not updated: $(cat "$work/every.err")"
  plug F3 --baud 19200 || fail "no adapter F3"
  wait_for "$(log_of F3)" "^REQ [0-9]* 02" 100 || fail "F3's update did not reach its program memory"
  unplug F3 || fail "F3 did not go"
  wait_for "$work/every.err" ": failed" 1 || fail "no failure when F3 went: $(cat "$work/every.err")"
  replug F3 || fail "F3 was not plugged in again"
  wait_for "$work/every.err" ": updated" 3 || fail "F3 was not updated again: $(cat "$work/every.err")"
  in_guest every-end <<<"kill -INT \$(cat $work/every.pid)"
  wait_in_guest every 60
  status=$?
  # A failure stays in the station's exit status.
  [ $status = 1 ] || fail "the station ended with $status, not 1: $(cat "$work/every.err")"
  for serial in F1 F2 F3; do
    retire $serial
    holds_image $serial || fail "$serial does not hold the image"
  done
  [ "$(finishes F1) $(finishes F2)" = "1 1" ] || fail "F1 or F2 was updated again"
  summary=$(grep -o '"usbSerial":"F[0-9]","bootloaderVersion":"[0-9A-F]*"' "$work/every.log" | cut -d'"' -f4 | tr '\n' ' ')
  results=$(grep -o '"result":"[a-z]*"' "$work/every.log" | cut -d'"' -f4 | tr '\n' ' ')
  [ "$summary/$results" = "F1 F2 F3 F3 /updated updated failed updated " ] ||
    fail "the records, in order: $summary/$results: $(cat "$work/every.log")"
  # One after another, as they happened: each record's start and end come
  # after the one before it's.
  times=$(grep -o '"start":"[^"]*","end":"[^"]*"' "$work/every.log" | cut -d'"' -f4,8 | tr '"' '\n')
  [ "$(sort <<<"$times")" = "$times" ] || fail "the records' times are not in order: $times"
  failed=$(grep '"result":"failed"' "$work/every.log")
  has "$failed" '"step":"program"' && has "$failed" '"state":"erased and partly written' ||
    fail "the failed record: $failed"
  echo "PASS: a station on usb:0403:6001 through plugs, an unplug mid-update and a plug again"
}

window() {
  # The window's whole update through ftdi_sio on a virtual X server in the
  # guest, from the keyboard: COM1 a link to the adapter's /dev/ttyUSBn.
  plug W1 || fail "no adapter W1"
  in_guest window >"$work/window.out" <<EOF || fail "the window's update through ftdi_sio failed: $(cat "$work/window.out")"
source $velko_root/tests/ui/xvfb-common.sh
mkdir -p /tmp/com && ln -sf \$(tty_of W1) /tmp/com/COM1 || exit 1
export VELKO_COM_DIR=/tmp/com
start_window \$tool
# Down chooses COM1, which the window opens at once.
xdotool key Down
holds_adapter() { ls -l /proc/\$tool_pid/fd | grep -q ttyUSB; }
wait_until 60 holds_adapter || { echo "FAIL: the window did not open COM1"; exit 1; }
# Tab: Memo1, "open", "Upgrade software"; space presses it.
xdotool key --delay 100 Tab Tab Tab space
# The finish: the host's file, which tail -F would not see grow over 9p.
finished() { grep -q "^REQ [0-9]* 06" $(log_of W1); }
wait_until 120 finished || { echo "FAIL: the window's update did not finish"; exit 1; }
close_twice "\$window" "\$tool_pid"
EOF
  # Without the X server's programs (the xserver need), the one line that
  # says so.
  grep "^SKIP" "$work/window.out" && return 0
  retire W1 && holds_image W1 || fail "W1, updated through the window, does not hold the image"
  echo "PASS: the window's update through ftdi_sio"
}

boot_guest "$work"
case $group in
  # Tier of adapters: vm slow
  adapters)
    adapters ;;
  # Tier of in-use: vm slow
  in-use)
    in_use ;;
  # Tier of station: vm slow
  station)
    station ;;
  # Tier of window: vm slow
  window)
    window ;;
  *) fail "no group $group" ;;
esac

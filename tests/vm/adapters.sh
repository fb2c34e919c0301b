# Sourced, not run, by the scripts that meet simulated devices through the
# guest's FTDI driver (tests/vm/guest.sh): the vm tests and the bench. Each
# device is a simulated bootloader on a host pseudo-terminal, reached in the
# guest through an emulated FT232 adapter whose serial number names it.

velko_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$velko_root/tests/device/simulator.sh"
guest=$velko_root/tests/vm/guest.sh

# boot_guest WORK: the guest up, sharing WORK; when the sourcing script ends,
# however it ends, the guest is stopped, then the simulators, and WORK goes.
# Exits 77 (CTest's skip) with its one line where packages are missing.
boot_guest() {
  vm_work=$1
  pids=()
  trap '"$guest" stop "$vm_work"; for pid in "${pids[@]}"; do stop_simulator "$pid"; done; rm -rf "$vm_work"' EXIT
  mkdir -p "$vm_work/ports"
  local status=0
  "$guest" start "$vm_work" || status=$?
  [ $status = 77 ] && exit 77
  [ $status = 0 ] || { echo "FAIL: the guest did not start"; exit 1; }
  echo "$(cat "$vm_work/ready")"
}

# plug SERIAL [SIMULATOR OPTIONS...]: a new simulated device behind a new
# adapter with that serial number; its files in $vm_work/ports/SERIAL.files.
# QEMU's adapter paces nothing: without --baud the device answers at once, as
# one on its own USB port does.
plug() {
  local serial=$1
  shift
  start_simulator "$build" "$vm_work/ports" "$serial" --time-limit 1200 "$@" || return 1
  eval "sim_$serial=$simulator_pid"
  "$guest" plug "$vm_work" "$serial" "$(readlink "$vm_work/ports/$serial")" "$serial"
}

# replug SERIAL: the same device's adapter plugged in again after unplug.
replug() { "$guest" plug "$vm_work" "$1" "$(readlink "$vm_work/ports/$1")" "$1"; }

# unplug SERIAL: the adapter pulled out; the device behind it goes on.
unplug() { "$guest" unplug "$vm_work" "$1"; }

# retire SERIAL: the adapter pulled out and its device stopped, which writes
# out its memory.
retire() {
  local pid="sim_$1"
  unplug "$1" && stop_simulator "${!pid}"
}

log_of() { echo "$vm_work/ports/$1.files/log"; }
requests_to() { grep -c "^REQ" "$(log_of "$1")"; }
finishes() { grep -c "^REQ [0-9]* 06" "$(log_of "$1")"; }

# holds_image SERIAL: whether the retired device holds the image (its report
# printed otherwise).
holds_image() {
  expect_device_holds_image "$build" "$(log_of "$1")" "$vm_work/ports/$1.files/memory.hex" >/dev/null ||
    { device_report "$build" "$(log_of "$1")" "$vm_work/ports/$1.files/memory.hex"; return 1; }
}

# The lines every guest script starts with: the tool, and tty_of SERIAL, the
# guest's /dev/ttyUSBn of that adapter once udev has made its by-id link.
guest_prelude() {
  cat <<EOF
tool=$(cd "$build" && pwd)/velko-firmware
by_id() { echo /dev/serial/by-id/usb-QEMU_QEMU_USB_SERIAL_\$1-if00-port0; }
tty_of() {
  for _ in \$(seq 600); do
    [ -e "\$(by_id \$1)" ] && { readlink -f "\$(by_id \$1)"; return 0; }
    sleep 0.1
  done
  echo "no adapter \$1 in the guest" >&2
  return 1
}
EOF
}

# in_guest NAME [SECONDS] <SCRIPT: the script run in the guest, after the
# prelude, and waited for. spawn_in_guest NAME <SCRIPT starts it only;
# wait_in_guest NAME [SECONDS] waits.
in_guest() { { guest_prelude; cat; } | "$guest" run "$vm_work" "$@"; }
spawn_in_guest() { { guest_prelude; cat; } | "$guest" spawn "$vm_work" "$1"; }
wait_in_guest() { "$guest" wait "$vm_work" "$@"; }

# wait_for FILE PATTERN [COUNT]: until FILE (in the shared folder, say) has
# COUNT (1) lines matching; bounded only so that a fault fails instead of
# hanging.
wait_for() {
  local count=${3:-1}
  for _ in $(seq 6000); do
    [ -e "$1" ] && [ "$(grep -c -- "$2" "$1")" -ge "$count" ] && return 0
    sleep 0.05
  done
  echo "FAIL: no $count lines \"$2\" in $1" >&2
  return 1
}

#!/usr/bin/env bash
# The tool through the kernel's own FTDI driver (ftdi_sio) in a Linux guest
# under QEMU (tests/vm/guest.sh), every device a simulated bootloader at the
# line's real speed. Prints, in one run:
# - a whole update's time through ftdi_sio beside the same update on a
#   pseudo-terminal, in the guest and on the host;
# - the processor time per device of the tool and its workers in the guest,
#   DEVICES devices at once through ftdi_sio beside DEVICES on pseudo-
#   terminals in the same guest (the simulators running there too), and
#   their ratio: the guest's processor is emulated, so only the ratio says
#   what packets save against one wake-up per byte.
# Figures only, nothing asserted.
# Usage: bench/vm-bench.sh [--build DIR] [--devices N] [--baud B]
set -uo pipefail
source "$(dirname "$0")/bench-options.sh" 4 "$@"
source "$(dirname "$0")/../tests/vm/adapters.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/velko-vm-bench-XXXXXX")
boot_guest "$work"

# The guest's lines that run the tool on the ports given and print "wall_s
# user_s system_s": its wall time, and the processor time of the tool and its
# workers in user space and in the kernel (the children's times of the shell
# that waited for them).
timed_tool() {
  cat <<EOF
started=\${EPOCHREALTIME/./}
bash -c '"\$@" >/dev/null 2>$work/\$0.err; status=\$?; read -r stat </proc/\$\$/stat; echo "\${stat##*) }" >$work/\$0.stat; exit \$status' \
  $1 \$tool $2 || { echo "FAIL: the update failed: \$(cat $work/$1.err)" >&2; exit 1; }
ended=\${EPOCHREALTIME/./}
# After the pid and state: cutime and cstime are fields 14 and 15.
awk -v us=\$((ended - started)) -v hz=\$(getconf CLK_TCK) \
  '{ printf "%.2f %.3f %.3f\n", us / 1e6, \$14 / hz, \$15 / hz }' $work/$1.stat
EOF
}

# The guest's lines that start N simulated devices on its own
# pseudo-terminals, ports /tmp/ports/guestK, files in the shared folder.
guest_simulators() {
  cat <<EOF
source $velko_root/tests/device/simulator.sh
pids=()
mkdir -p /tmp/ports
for k in \$(seq $1); do
  start_simulator $velko_root/$build /tmp/ports guest\$k --baud $baud --time-limit 1200 || exit 1
  ports+=" -p /tmp/ports/guest\$k"
done
EOF
}

# The guest's lines that stop them and fail unless each holds the image.
guest_simulators_hold_image() {
  cat <<EOF
for pid in "\${pids[@]}"; do stop_simulator \$pid; done
for k in \$(seq $1); do
  expect_device_holds_image $velko_root/$build /tmp/ports/guest\$k.files/log /tmp/ports/guest\$k.files/memory.hex \
    >/dev/null || { echo "FAIL: the guest's device \$k does not hold the image" >&2; exit 1; }
done
EOF
}

# A whole update through ftdi_sio, then on a pseudo-terminal in the guest.
plug T1 --baud "$baud" || exit 1
read -r usb_wall _ < <(in_guest one-usb <<EOF
tty_of T1 >/dev/null || exit 1
$(timed_tool one-usb "-p usb:0403:6001:T1")
EOF
) || exit 1
retire T1 && holds_image T1 || { echo "FAIL: T1 does not hold the image" >&2; exit 1; }
read -r guest_pty_wall _ < <(in_guest one-pty <<EOF
$(guest_simulators 1)
$(timed_tool one-pty "\$ports")
$(guest_simulators_hold_image 1)
EOF
) || exit 1
# The same on the host, on a pseudo-terminal.
start_simulator "$build" "$work/ports" host1 --baud "$baud" || exit 1
started=${EPOCHREALTIME/./}
"$build/velko-firmware" -p "$work/ports/host1" >/dev/null 2>&1 || { echo "FAIL: the update on the host failed" >&2; exit 1; }
ended=${EPOCHREALTIME/./}
host_pty_wall=$(awk -v us=$((ended - started)) 'BEGIN { printf "%.2f", us / 1e6 }')

# DEVICES at once, through ftdi_sio, then on pseudo-terminals in the guest.
serials=()
for k in $(seq "$devices"); do
  serials+=(M$k)
  plug M$k --baud "$baud" || exit 1
done
read -r many_usb_wall many_usb_user many_usb_system < <(in_guest many-usb <<EOF
for serial in ${serials[*]}; do tty_of \$serial >/dev/null || exit 1; done
$(timed_tool many-usb "-p usb:0403:6001")
EOF
) || exit 1
for serial in "${serials[@]}"; do
  retire "$serial" && holds_image "$serial" || { echo "FAIL: $serial does not hold the image" >&2; exit 1; }
done
read -r many_pty_wall many_pty_user many_pty_system < <(in_guest many-pty <<EOF
$(guest_simulators "$devices")
$(timed_tool many-pty "\$ports")
$(guest_simulators_hold_image "$devices")
EOF
) || exit 1

echo "guest under TCG; host: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); line $baud baud"
printf '%-34s %8s\n' "one whole update" "wall s"
printf '%-34s %8s\n' "  through ftdi_sio (guest)" "$usb_wall" "  on a pseudo-terminal (guest)" "$guest_pty_wall" \
  "  on a pseudo-terminal (host)" "$host_pty_wall"
awk -v n="$devices" -v uw="$many_usb_wall" -v uu="$many_usb_user" -v us="$many_usb_system" \
  -v pw="$many_pty_wall" -v pu="$many_pty_user" -v ps="$many_pty_system" 'BEGIN {
  printf "%d devices at once, in the guest   wall s  user s  system s  cpu %%/dev\n", n
  u = 100 * (uu + us) / uw / n; p = 100 * (pu + ps) / pw / n
  printf "  through ftdi_sio                %7.2f %7.2f %9.2f %10.3f\n", uw, uu, us, u
  printf "  on pseudo-terminals             %7.2f %7.2f %9.2f %10.3f\n", pw, pu, ps, p
  printf "processor time per device, ftdi_sio against pseudo-terminals: %.2f (user space alone: %.2f)\n", u / p,
    (uu / uw) / (pu / pw) }'
echo "user, system = the tool and its workers, in the guest's emulated processor time (system: the kernel" \
  "on its behalf, through an emulated USB host controller for ftdi_sio); cpu %/dev = of one core, per device"

#!/bin/bash
# A Linux guest under QEMU in which the kernel's own USB-serial driver
# (ftdi_sio) meets the tool, through emulated FT232 adapters (USB 0403:6001)
# whose far ends are host pseudo-terminals. It boots Debian's installed
# kernel with a small initramfs of busybox, mounts the host's root read-only
# over 9p and runs the checkout's own binaries from there; nothing is
# downloaded. This script is the only one that knows QEMU.
#
#   guest.sh start WORK        boots the guest; WORK (a new folder, its path
#                              absolute) is shared with it, read-write, at the
#                              same path
#   guest.sh stop WORK         ends it
#   guest.sh plug WORK ID PTY SERIAL
#                              plugs in an adapter with that serial number, its
#                              line the pseudo-terminal PTY (a cable plugged in)
#   guest.sh unplug WORK ID    pulls it out again
#   guest.sh run WORK NAME [SECONDS] <SCRIPT
#                              runs the bash script on standard input in the
#                              guest, as root, and waits for it (600 s unless
#                              given): its output and error on ours, its exit
#                              status ours
#   guest.sh spawn WORK NAME <SCRIPT   the same without waiting
#   guest.sh wait WORK NAME [SECONDS]  waits for a spawned script
#
# Exit status 77 from start: the packages are missing (the one line printed
# names them; scripts/install-deps.sh vm installs them).
# GUEST_CPUS (2) and GUEST_MEMORY (1024, MiB) size the guest. KVM is not used:
# guests hung at boot with it on this kind of machine, and TCG needs no
# /dev/kvm.
set -u

kernel_version() {
  local image
  image=$(ls /boot/vmlinuz-* 2>/dev/null | sort -V | tail -n 1)
  [ -n "$image" ] && [ -d "/lib/modules/${image#/boot/vmlinuz-}" ] && echo "${image#/boot/vmlinuz-}"
}

# What the guest needs from the host, as one line naming what is missing.
missing_packages() {
  local missing=() package
  for package in qemu-system-x86 linux-image-amd64 busybox-static udev kmod; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  [ ${#missing[@]} -gt 0 ] || [ -n "$(kernel_version)" ] || missing+=("a kernel in /boot")
  [ ${#missing[@]} -eq 0 ] || echo "${missing[*]}"
}

# The modules that mount the host's root over 9p, in the order they load.
root_modules=(netfs fscache 9pnet virtio_ring virtio virtio_pci_legacy_dev virtio_pci_modern_dev virtio_pci
              9pnet_virtio 9p)

# build_initramfs WORK VERSION: busybox, those modules and an /init that
# mounts the host's root and hands over to guest-init.sh there.
build_initramfs() {
  local work=$1 version=$2 tree=$1/initramfs module path
  rm -rf "$tree"
  mkdir -p "$tree/bin" "$tree/modules" "$tree/proc" "$tree/newroot"
  cp /bin/busybox "$tree/bin/busybox"
  # Loaded in the order listed; one built into the kernel needs no loading.
  local k=0
  for module in "${root_modules[@]}"; do
    path=$(modinfo -k "$version" -n "$module" 2>/dev/null) || { echo "no module $module in $version" >&2; return 1; }
    [ -f "$path" ] || continue
    k=$((k + 1))
    case $path in
      *.ko) cp "$path" "$tree/modules/$(printf '%02d' $k)-$module.ko" ;;
      *.ko.xz) xz -dc "$path" >"$tree/modules/$(printf '%02d' $k)-$module.ko" ;;
      *.ko.zst) zstd -qdc "$path" >"$tree/modules/$(printf '%02d' $k)-$module.ko" ;;
      *) echo "cannot load $path" >&2; return 1 ;;
    esac
  done
  cat >"$tree/init" <<'INIT'
#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
for m in /modules/*.ko; do insmod "$m" || echo "guest: insmod $m failed"; done
arg() { for word in $(cat /proc/cmdline); do case $word in "$1="*) echo "${word#*=}" ;; esac; done; }
init=$(arg velko_init); work=$(arg velko_work)
if ! mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=262144 hostroot /newroot; then
  echo "guest: the host's root did not mount"; poweroff -f
fi
umount /proc
exec switch_root /newroot /bin/bash "$init" "$work"
INIT
  chmod +x "$tree/init"
  (cd "$tree" && find . | busybox cpio -o -H newc 2>/dev/null | gzip -1) >"$work/initramfs.gz"
}

# qmp WORK COMMAND-JSON: sends one command to QEMU's monitor; prints its
# answer and fails on an error answer. Events that come between are skipped.
# One command at a time: the monitor's answers have no address.
qmp() {
  local work=$1 line
  # Opened both ways, so that a QEMU that has ended cannot block the open.
  exec {to_qemu}<>"$work/qmp.in" {from_qemu}<>"$work/qmp.out"
  echo "$2" >&$to_qemu
  while IFS= read -r -t 60 line <&$from_qemu; do
    case $line in
      '{"return"'*) exec {to_qemu}>&- {from_qemu}<&-; echo "$line"; return 0 ;;
      '{"error"'*) exec {to_qemu}>&- {from_qemu}<&-; echo "guest.sh: QEMU refused $2: $line" >&2; return 1 ;;
    esac
  done
  exec {to_qemu}>&- {from_qemu}<&-
  echo "guest.sh: no answer from QEMU to $2" >&2
  return 1
}

qemu_running() { [ -f "$1/qemu.pid" ] && kill -0 "$(cat "$1/qemu.pid")" 2>/dev/null; }

start() {
  local work=$1 missing version here
  [[ $work == /* ]] || { echo "guest.sh: the shared folder's path must be absolute: $work" >&2; return 2; }
  missing=$(missing_packages)
  if [ -n "$missing" ]; then
    echo "SKIP: the guest needs packages that are not installed: $missing (scripts/install-deps.sh vm)"
    return 77
  fi
  version=$(kernel_version)
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  mkdir -p "$work/jobs"
  build_initramfs "$work" "$version" || return 1
  rm -f "$work/qmp.in" "$work/qmp.out" "$work/ready"
  mkfifo "$work/qmp.in" "$work/qmp.out"
  qemu-system-x86_64 -machine q35,accel=tcg -cpu max -smp "${GUEST_CPUS:-2}" -m "${GUEST_MEMORY:-1024}" \
    -nodefaults -display none -no-reboot \
    -kernel "/boot/vmlinuz-$version" -initrd "$work/initramfs.gz" \
    -append "console=ttyS0 quiet panic=-1 velko_init=$here/guest-init.sh velko_work=$work" \
    -serial "file:$work/console.log" \
    -chardev "pipe,id=qmp,path=$work/qmp" -mon chardev=qmp,mode=control \
    -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
    -virtfs "local,path=$work,mount_tag=work,security_model=none,multidevs=remap" \
    -device qemu-xhci,id=xhci \
    >"$work/qemu.log" 2>&1 &
  local qemu=$!
  echo $qemu >"$work/qemu.pid"
  # The guest ends with the script that started it, however that ends (a
  # test killed at its time-out, say).
  local caller=$PPID
  (while kill -0 $caller 2>/dev/null && kill -0 $qemu 2>/dev/null; do sleep 1; done; kill $qemu 2>/dev/null) \
    >/dev/null 2>&1 </dev/null &
  qmp "$work" '{"execute":"qmp_capabilities"}' >/dev/null || { stop "$work"; return 1; }
  # Booted when the guest says so, its driver loaded and udev running.
  for _ in $(seq 3000); do
    [ -e "$work/ready" ] && return 0
    qemu_running "$work" || break
    sleep 0.1
  done
  echo "guest.sh: the guest did not come up; its console:" >&2
  tail -n 30 "$work/console.log" >&2
  cat "$work/qemu.log" >&2
  stop "$work"
  return 1
}

stop() {
  local work=$1 pid
  [ -f "$work/qemu.pid" ] || return 0
  pid=$(cat "$work/qemu.pid")
  if kill -0 "$pid" 2>/dev/null; then
    qmp "$work" '{"execute":"quit"}' >/dev/null 2>&1 || kill "$pid" 2>/dev/null
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
  fi
  wait "$pid" 2>/dev/null
  rm -f "$work/qemu.pid"
}

plug() {
  local work=$1 id=$2 pty=$3 serial=$4
  qmp "$work" "{\"execute\":\"chardev-add\",\"arguments\":{\"id\":\"line-$id\",\"backend\":{\"type\":\"serial\",\"data\":{\"device\":\"$pty\"}}}}" >/dev/null &&
    qmp "$work" "{\"execute\":\"device_add\",\"arguments\":{\"driver\":\"usb-serial\",\"id\":\"$id\",\"bus\":\"xhci.0\",\"chardev\":\"line-$id\",\"serial\":\"$serial\"}}" >/dev/null
}

unplug() {
  local work=$1 id=$2
  qmp "$work" "{\"execute\":\"device_del\",\"arguments\":{\"id\":\"$id\"}}" >/dev/null || return 1
  # The line goes once the device has: until then QEMU holds it.
  for _ in $(seq 600); do
    qmp "$work" "{\"execute\":\"chardev-remove\",\"arguments\":{\"id\":\"line-$id\"}}" >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  echo "guest.sh: the adapter $id did not go" >&2
  return 1
}

spawn() {
  local work=$1 name=$2
  rm -f "$work/jobs/$name".*
  cat >"$work/jobs/$name.new"
  mv "$work/jobs/$name.new" "$work/jobs/$name.sh"
}

wait_job() {
  local work=$1 name=$2 seconds=${3:-600} status
  for _ in $(seq $((seconds * 10))); do
    if [ -e "$work/jobs/$name.status" ]; then
      cat "$work/jobs/$name.out"
      cat "$work/jobs/$name.err" >&2
      status=$(cat "$work/jobs/$name.status")
      return "$status"
    fi
    qemu_running "$work" || { echo "guest.sh: the guest ended during $name" >&2; return 1; }
    sleep 0.1
  done
  echo "guest.sh: $name did not end within $seconds s" >&2
  return 1
}

command=${1:-}
shift || true
case $command in
  start) start "$@" ;;
  stop) stop "$@" ;;
  plug) plug "$@" ;;
  unplug) unplug "$@" ;;
  run) spawn "$1" "$2" && wait_job "$@" ;;
  spawn) spawn "$@" ;;
  wait) wait_job "$@" ;;
  *) echo "usage: $0 start|stop|plug|unplug|run|spawn|wait WORK ..." >&2; exit 2 ;;
esac

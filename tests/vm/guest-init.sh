#!/bin/bash
# The guest's first process, in the host's root (read-only over 9p), started
# by the initramfs that tests/vm/guest.sh builds: guest-init.sh WORK. It
# gives the guest what a small Linux system has (proc, sysfs, devices,
# writable /tmp and /run), the USB host and FTDI drivers and udev for the
# /dev/serial/by-id links, then runs each script the host puts in
# WORK/jobs/NAME.sh, at once and side by side, leaving NAME.out, NAME.err
# and, once it has ended, NAME.status.
work=$1
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/pts /dev/shm
mount -t devpts -o gid=5,mode=620,ptmxmode=666 devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
mount -t tmpfs tmpfs /tmp
mount -t tmpfs tmpfs /run
# What udev would make at boot: bash's process substitution needs /dev/fd.
ln -s /proc/self/fd /dev/fd
ln -s /proc/self/fd/0 /dev/stdin
ln -s /proc/self/fd/1 /dev/stdout
ln -s /proc/self/fd/2 /dev/stderr
mkdir -p /run/lock /run/udev "$work"
mkdir -m 700 -p /run/user/0
export HOME=/tmp XDG_RUNTIME_DIR=/run/user/0
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 work "$work" || echo "guest: the shared folder did not mount"
modprobe -a xhci_pci ftdi_sio || echo "guest: the USB drivers did not load"
# No adapter is plugged in yet: udev needs to hear only of those to come,
# and replaying the boot's own devices would cost a minute of emulation.
/lib/systemd/systemd-udevd --daemon
echo "guest up: $(uname -r), $(nproc) processors" >"$work/ready"

jobs=$work/jobs
while :; do
  for script in "$jobs"/*.sh; do
    [ -e "$script" ] || continue
    job=${script%.sh}
    [ -e "$job.started" ] && continue
    : >"$job.started"
    (
      cd /tmp
      bash "$script" >"$job.out" 2>"$job.err" </dev/null
      echo $? >"$job.status.new"
      mv "$job.status.new" "$job.status"
    ) &
  done
  sleep 0.1
done

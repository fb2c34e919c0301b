#!/usr/bin/env bash
# Installs what a Debian 12 machine lacks for the needs named on the command
# line, and nothing else; packages that are present already are skipped.
# Each make target names the needs of its work (see the Makefile).
#   scripts/install-deps.sh NEED...      e.g. scripts/install-deps.sh build run
set -euo pipefail

# One list per need; a package belongs to one need only.
declare -A needs=(
  # CMake and Ninja, which every build goes through.
  [build]="make cmake ninja-build"
  # The tool itself: the compiler, Qt 6 Widgets and a font to draw with.
  # libxcb1-dev: the window talks to Qt's own X connection for what Qt offers
  # no call for (withdrawing the "are you alive" ping during an update).
  [run]="g++ pkg-config qt6-base-dev fonts-dejavu-core libxcb1-dev"
  # The test programs, and the simulated bootloader that is built among them;
  # python3 counts the colours of the Windows window's screenshots and reads
  # the release's files (the programs' version resources, the zip).
  [tests]="libgtest-dev python3"
  # The tests that drive the real tool on a virtual X server with a window
  # manager, and take screenshots of it.
  [xserver]="xvfb openbox xdotool x11-utils scrot"
  # The Windows build and its tests under Wine.
  [windows]="g++-mingw-w64-x86-64-posix wine wine64 fonts-wine"
  # The fuzz targets: clang with libFuzzer and the sanitizers' runtime.
  [fuzz]="clang libclang-rt-14-dev"
  # The Debian package: dpkg-shlibdeps computes its dependencies, and CPack
  # finds the programs among the files with file.
  [package]="dpkg-dev file"
  # What the package's test checks it with.
  [package-checks]="lintian desktop-file-utils"
  # make release: the commit it names and the source tarball it packs
  # (the zip is written by Python, of the tests need).
  [release]="git"
  # The benchmarks' library.
  [bench]="libbenchmark-dev"
  # The Linux guest in which the tool meets the kernel's own USB-serial driver
  # (tests/vm/): QEMU, Debian's kernel and its modules, busybox for the
  # guest's initramfs, udev for the /dev/serial/by-id links, and kmod to load
  # the modules.
  [vm]="qemu-system-x86 linux-image-amd64 busybox-static udev kmod"
)

if [ $# -eq 0 ]; then
  echo "usage: $0 NEED... (needs: ${!needs[*]})" >&2
  exit 2
fi

missing=()
for need in "$@"; do
  if [ -z "${needs[$need]+set}" ]; then
    echo "$0: no need called \"$need\" (needs: ${!needs[*]})" >&2
    exit 2
  fi
  for package in ${needs[$need]}; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$package")
    fi
  done
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    SUDO=sudo
  else
    echo "Missing packages and not root: install them with apt-get as root: ${missing[*]}" >&2
    exit 1
  fi
else
  SUDO=
fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"

#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test the
# tool; packages that are present already are skipped.
set -euo pipefail

# libxcb1-dev: the window talks to Qt's own X connection for what Qt offers no
# call for (withdrawing the "are you alive" ping during an update), and a
# test plays a window manager with it; Qt's own packages bring it already.
packages=(
  make g++ cmake ninja-build pkg-config
  qt6-base-dev fonts-dejavu-core libxcb1-dev
  libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb openbox xdotool x11-utils scrot
  g++-mingw-w64-x86-64-posix wine wine64 fonts-wine python3
  dpkg-dev file lintian desktop-file-utils
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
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

#!/usr/bin/env bash
# Runs the Windows build's tests under Wine: makes the build's own prefix
# once, with COM1 to COM11 mapped to <build>/wine/ports/COMn (where the
# simulated devices put their ports), starts the prefix's server on a virtual
# X server that all the window tests share, runs CTest and stops it all again.
# Usage: tests/wine/run-tests.sh WINDOWS_BUILD [CTEST ARGUMENTS...]
set -euo pipefail
build=$(cd "$1" && pwd)
shift
here=$(cd "$(dirname "$0")" && pwd)
wine_dir=$build/wine

source "$here/../ui/xvfb-common.sh"
export VELKO_SHARED_DISPLAY=$DISPLAY
# A server started anew carries Wine's desktop on this display.
"$here/wine-prefix.sh" down "$wine_dir"
"$here/wine-prefix.sh" up "$wine_dir"
stop_all() {
  "$here/wine-prefix.sh" down "$wine_dir"
  cleanup
}
trap stop_all EXIT

cd "$build" && ctest "$@"

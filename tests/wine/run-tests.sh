#!/usr/bin/env bash
# Runs the Windows build's tests under Wine: makes the build's own prefix
# once, maps COM1 to COM11 to <build>/wine/ports/COMn (where the simulated
# devices put their ports), starts the prefix's server on a virtual X server
# that all the window tests share, runs CTest and stops it all again.
# Usage: tests/wine/run-tests.sh WINDOWS_BUILD [CTEST ARGUMENTS...]
set -euo pipefail
build=$(cd "$1" && pwd)
shift
here=$(cd "$(dirname "$0")" && pwd)
wine_dir=$build/wine

source "$here/../ui/xvfb-common.sh"
export VELKO_SHARED_DISPLAY=$DISPLAY
"$here/wine-prefix.sh" up "$wine_dir"
"$here/wine-prefix.sh" ports "$wine_dir"
# The server started by the mapping above carries Wine's desktop on this display.
stop_all() {
  "$here/wine-prefix.sh" down "$wine_dir"
  cleanup
}
trap stop_all EXIT

cd "$build" && ctest "$@"

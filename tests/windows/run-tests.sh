#!/usr/bin/env bash
# Runs the Windows build's tests under Wine: makes the build's own prefix
# once, maps COM1 to COM11 to <build>/wine/ports/COMn (where the simulated
# devices put their ports), runs CTest and stops the prefix's server again.
# Usage: tests/windows/run-tests.sh WINDOWS_BUILD [CTEST ARGUMENTS...]
set -euo pipefail
build=$(cd "$1" && pwd)
shift
here=$(cd "$(dirname "$0")" && pwd)
wine_dir=$build/wine
mkdir -p "$wine_dir/ports"
"$here/wine-prefix.sh" up "$wine_dir"
"$here/wine-prefix.sh" ports "$wine_dir" $(for n in $(seq 11); do echo "$wine_dir/ports/COM$n"; done)
status=0
(cd "$build" && ctest "$@") || status=$?
"$here/wine-prefix.sh" down "$wine_dir"
exit $status

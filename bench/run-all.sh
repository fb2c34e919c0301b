#!/usr/bin/env bash
# Every benchmark, printing figures, nothing asserted: the Google benchmarks
# without the window, whole updates through the real window at 9600 baud,
# updates from the command line (one device, then 32 at once), the same
# through the kernel's FTDI driver in a Linux guest under QEMU, and, once
# the Windows build is there, the same through its window under
# Wine and the line figures of both builds side by side.
# Usage: bench/run-all.sh BUILD WINDOWS_BUILD RUNS
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
windows_build=$(cd "$2" 2>/dev/null && pwd || echo "$2")
runs=$3

"$build/ImageLoadBench"
"$build/LinkBench"
"$build/UpdateBench"
bench/window-update-bench.sh --build "$build" --runs "$runs"
bench/cli-bench.sh --build "$build"
# Without the guest's packages it says so in a line and goes on.
bench/vm-bench.sh --build "$build" || [ $? = 77 ]

[ -x "$windows_build/velko-firmware.exe" ] || exit 0
echo "== the Windows build under Wine =="
wine_dir=$windows_build/wine
bench/window-update-bench.sh --build "$build" --runs "$runs" \
  --tool "tests/wine/wine-run.sh $wine_dir $windows_build/velko-firmware.exe" \
  --port-setup "bench/wine-port-setup.sh $wine_dir \"\$1\""
tests/wine/wine-prefix.sh down "$wine_dir"
bench/side-by-side.sh "$build" "$windows_build"

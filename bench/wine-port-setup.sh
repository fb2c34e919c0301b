#!/usr/bin/env bash
# For bench/window-update-bench.sh --port-setup with the Windows build under
# Wine: COM1 of the build's prefix becomes the simulator's port, and Wine's
# server starts anew on the benchmark's display, where its windows go.
# Usage, as the benchmark runs it: bench/wine-port-setup.sh WINE_DIR PORT
set -euo pipefail
wine_dir=$1
port=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$wine_dir/ports"
ln -sfn "$port" "$wine_dir/ports/COM1"
"$here/../tests/wine/wine-prefix.sh" up "$wine_dir"
"$here/../tests/wine/wine-prefix.sh" ports "$wine_dir"

#!/usr/bin/env bash
# The line figures of the Linux build and of the Windows build under Wine,
# side by side, each against the same simulated device at 9600 baud.
# Usage: bench/side-by-side.sh [LINUX_BUILD] [WINDOWS_BUILD] [exchanges]
set -euo pipefail
linux=$(cd "${1:-build}" && pwd)
win=$(cd "${2:-build-windows}" && pwd)
exchanges=${3:-200}
here=$(cd "$(dirname "$0")" && pwd)
wine_dir=$win/wine
for program in "$linux/line-timing" "$win/line-timing.exe"; do
  [ -x "$program" ] || { echo "$program is not built (make build windows)" >&2; exit 1; }
done

linux_figures=$("$linux/line-timing" "$exchanges")

"$here/../tests/wine/wine-prefix.sh" up "$wine_dir"
"$here/../tests/wine/wine-prefix.sh" ports "$wine_dir"
windows_figures=$(VELKO_WINE_COM_DIR=$wine_dir/ports "$here/../tests/wine/wine-run.sh" "$wine_dir" \
  "$win/line-timing.exe" "$exchanges" | tr -d '\r')
"$here/../tests/wine/wine-prefix.sh" down "$wine_dir"

printf '%-24s %14s %22s\n' figure Linux "Windows under Wine"
join <(awk '$1 == "figure" {print $2, $3}' <<<"$linux_figures" | sort) \
     <(awk '$1 == "figure" {print $2, $3}' <<<"$windows_figures" | sort) |
  while read -r name native wine; do printf '%-24s %14s %22s\n' "$name" "$native" "$wine"; done

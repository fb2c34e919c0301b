#!/usr/bin/env bash
# Runs a Windows program of the build under Wine in the build's own prefix:
#   wine-run.sh WINE_DIR PROGRAM.exe [ARGS...]
# The prefix (WINE_DIR/prefix) is made once by tests/wine/wine-prefix.sh;
# nothing is written to the home folder.
set -euo pipefail
wine_dir=$1
shift
export WINEPREFIX=$wine_dir/prefix WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
exec wine "$@"

# Shared by the scripts that look at the tool's window under Wine; sourced,
# not run. Uses wine_dir, probe_program and shots of the script, and caption
# and wait_until of tests/ui/xvfb-common.sh.

probe_wine_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../wine" && pwd)

# What Windows says of the window (WindowProbe.cpp): "frame L T W H",
# "client W H", and "control CLASS VISIBLE L T W H TEXT" for each control.
probe() { "$probe_wine_scripts/wine-run.sh" "$wine_dir" "$probe_program" "$caption" | tr -d '\r'; }

# The control at a place of the client area: "CLASS VISIBLE L T W H TEXT".
control_at() { probe | awk -v left="$1" -v top="$2" '$1 == "control" && $4 == left && $5 == top { $1 = ""; print substr($0, 2) }'; }

shot() { scrot -o "$shots/$1.png"; }

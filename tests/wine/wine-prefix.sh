#!/bin/sh
# wine-prefix.sh: a private, reusable Wine prefix for running Windows test .exe files.
#
#   wine-prefix.sh up    DIR            create DIR/prefix once (wineboot -i), start a persistent wineserver
#   wine-prefix.sh env   DIR            print the environment (for: eval "$(wine-prefix.sh env DIR)")
#   wine-prefix.sh ports DIR            map COM1..COM12 and COM23 to DIR/ports/COMn (where the simulated
#                                       devices put their links), restart the wineserver; the names
#                                       above COM11 are those that adapters on a hub get
#   wine-prefix.sh dpi   DIR N          draw at N dots per inch (Windows' display scale N/96), restart
#                                       the wineserver
#   wine-prefix.sh down  DIR            stop the wineserver (wineserver -k)
#
# "up" is idempotent: a second call on a ready prefix only makes sure the server runs
# (~0.1 s when it does, ~2 s to start it and Wine's services, ~10 s to create the prefix).
# Run it with DISPLAY set if GUI programs will run (see server_up).
# The wineserver's stderr goes to DIR/wineserver.log.
set -eu

usage="usage: wine-prefix.sh up|env|ports|dpi|down DIR [N]"
cmd=${1:?$usage}
dir=${2:?$usage}
shift 2
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

export WINEPREFIX="$dir/prefix"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono/Gecko install prompts, no menu/desktop entries written to the host.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

server_up() {
    # The server needs the prefix directory to exist (it chdirs into it).
    # Debian's /usr/bin/wineserver runs "wineserver64 -p0 $@"; the later -p wins.
    # -p: persistent, so each wine process does not pay for a server start.
    # The server forks into the background; the parent returns at once. Its stdio must not
    # be a pipe someone waits on (CTest, $(...)): it would never see end-of-file.
    wineserver -p </dev/null >/dev/null 2>>"$dir/wineserver.log" || true
    # Start Wine's own processes (services.exe, winedevice.exe, plugplay.exe, svchost.exe and
    # the desktop, explorer.exe /desktop) now, with stdio on /dev/null. Otherwise the first
    # test's wine process starts them, they inherit that test's output pipe and live as long
    # as the persistent server: CTest then waits for end-of-file until the test's timeout.
    # The desktop takes the DISPLAY of this call: run "up" with DISPLAY set for GUI tests.
    wine rundll32.exe user32.dll,GetDesktopWindow </dev/null >/dev/null 2>&1 || true
}

server_down() {
    wineserver -k 2>>"$dir/wineserver.log" || true
    # No persistent server is left to wait for: this returns once it has ended.
    timeout 10 wineserver -w 2>>"$dir/wineserver.log" || true
}

# A fresh server, whose services and desktop read the registry anew.
server_restart() {
    server_down
    server_up
}

# Imports the registry file $1 into the prefix.
import_reg() {
    wine regedit /s "$(winepath -w "$1" 2>/dev/null)" </dev/null >>"$dir/wineboot.log" 2>&1
}

# Wine draws the faces Windows programs ask for ("MS Sans Serif", "Tahoma")
# with its own fonts (the fonts-wine package), but loads them only from the
# prefix's Fonts folder, which Debian's wineboot leaves empty: without them
# every text would be drawn in a wider face of the host. Linked in at every
# "up", so that a prefix made before the package came gets them too.
link_wine_fonts() {
    local fonts="$WINEPREFIX/drive_c/windows/Fonts"
    [ -d "$fonts" ] || return 0
    for font in /usr/share/wine/fonts/*.fon /usr/share/wine/fonts/*.ttf; do
        [ -e "$font" ] && ln -sf "$font" "$fonts/"
    done
    return 0
}

case $cmd in
env)
    printf 'export WINEPREFIX=%s WINEARCH=%s WINEDEBUG=%s WINEDLLOVERRIDES="%s"\n' \
        "$WINEPREFIX" "$WINEARCH" "$WINEDEBUG" "$WINEDLLOVERRIDES"
    ;;
up)
    if [ ! -f "$WINEPREFIX/.ready" ]; then
        rm -rf "$WINEPREFIX"
        mkdir -p "$WINEPREFIX"
        server_up
        # Without a 32-bit wine, wineboot prints a harmless syswow64\rundll32.exe error.
        # wineboot returns when the prefix is set up; do NOT use "wineserver -w" here:
        # it waits for the (persistent) server to exit, i.e. forever.
        wineboot -i </dev/null >>"$dir/wineboot.log" 2>&1
        # wineboot leaves a desktop process (explorer.exe /desktop) running on the persistent
        # server, bound to the DISPLAY wineboot had (none: Wine's null driver). Every later
        # window would go to that invisible desktop. Restart the server (and the desktop).
        server_restart
        touch "$WINEPREFIX/.ready"
    else
        server_up
    fi
    link_wine_fonts
    ;;
ports)
    [ -f "$WINEPREFIX/.ready" ] || { echo "wine-prefix.sh: run 'up' first" >&2; exit 1; }
    mkdir -p "$dir/ports"
    reg="$dir/ports.reg"
    {
        printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n'
        # A link there (bootloader-sim's --dir DIR/ports --name COMn) is followed at each
        # open, so the mapping survives a restart of the simulator on a new /dev/pts/N.
        # Every name is mapped, also while nothing is there: otherwise Wine maps host
        # serial devices (/dev/ttyS0 exists in containers) to the lowest free COMn, and
        # opening those can block forever.
        for n in 1 2 3 4 5 6 7 8 9 10 11 12 23; do
            printf '"COM%d"="%s/ports/COM%d"\r\n' "$n" "$dir" "$n"
        done
    } >"$reg"
    # One "wine regedit /s" for all ports (~0.3 s); "wine reg add" costs ~0.23 s per port.
    import_reg "$reg"
    # The mapping is applied when the wine services start with a fresh server: restart it.
    # (dosdevices/comN symlinks are rewritten by the next wine process.)
    server_restart
    ;;
dpi)
    [ -f "$WINEPREFIX/.ready" ] || { echo "wine-prefix.sh: run 'up' first" >&2; exit 1; }
    dpi=${1:?usage: wine-prefix.sh dpi DIR N}
    reg="$dir/dpi.reg"
    # Wine has no "Microsoft Sans Serif", the scalable face the tool draws
    # with at any scale but 100 %; its own "MS Sans Serif" (fonts-wine), of
    # the same design and widths, stands in for it, as Windows pairs the two.
    {
        printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\r\n'
        printf '"LogPixels"=dword:%08x\r\n\r\n' "$dpi"
        printf '[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes]\r\n'
        printf '"Microsoft Sans Serif"="MS Sans Serif"\r\n'
    } >"$reg"
    import_reg "$reg"
    # Read when the desktop starts: restart the server.
    server_restart
    ;;
down)
    server_down
    ;;
*)
    echo "wine-prefix.sh: unknown command $cmd" >&2
    exit 2
    ;;
esac

#!/usr/bin/env bash
# The Debian package as a user gets it: built with CPack; its files, and
# dependencies computed from the binary; no error from lintian nor from
# desktop-file-validate; the same files from `cmake --install`; and the tool
# started from the unpacked package on Qt's offscreen platform, naming the
# commit it was built from.
# Usage: tests/packaging/check-package.sh BUILD_DIR SOURCE_DIR RELEASE
# Tier: slow
set -euo pipefail
fail() { echo "FAIL: $*"; exit 1; }

build=$(cd "$1" && pwd)
source_dir=$2
release=$3
# The build is named after its commit, asked of git here (or of the source
# tarball's VERSION), "-dirty" when the sources differ from it.
if [ "$(git -C "$source_dir" rev-parse --show-toplevel 2>/dev/null)" = "$(cd "$source_dir" && pwd -P)" ]; then
  commit=$(git -C "$source_dir" rev-parse HEAD | cut -c1-12)
  dirty=$([ -z "$(git -C "$source_dir" status --porcelain --untracked-files=no)" ] && echo 0 || echo 1)
else
  commit=$(sed -n 's/^COMMIT=//p' "$source_dir/VERSION")
  dirty=$(sed -n 's/^DIRTY=//p' "$source_dir/VERSION")
fi
version_wanted=$release+g$commit$([ "$dirty" = 1 ] && echo -dirty || true)
debian_version=$(sed -n 's/^set(VELKO_DEBIAN_VERSION "\(.*\)")$/\1/p' "$build/BuildVersion.cmake")
[[ $debian_version =~ ^${release//./\\.}\+git[0-9]{8}\.[0-9]{6}\.g$commit$([ "$dirty" = 1 ] && echo '~dirty' || true)$ ]] ||
  fail "the package's version \"$debian_version\" does not name the release $release and the commit $commit"
deb=$build/velko-firmware_${debian_version}_amd64.deb
work=$(mktemp -d)
tool_pid=
cleanup() {
  [ -n "$tool_pid" ] && kill "$tool_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

rm -f "$deb"
(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
[ -f "$deb" ] || fail "cpack made no $deb"
echo "built $deb"
[ "$(dpkg-deb -f "$deb" Version)" = "$debian_version" ] || fail "the package says Version: $(dpkg-deb -f "$deb" Version)"

expected="usr/bin/velko-firmware
usr/share/applications/velko-firmware.desktop
usr/share/doc/velko-firmware/README.md
usr/share/doc/velko-firmware/changelog.gz
usr/share/doc/velko-firmware/copyright
usr/share/doc/velko-firmware/docs/pictures/port-chosen.png
usr/share/doc/velko-firmware/docs/pictures/programming-error.png
usr/share/doc/velko-firmware/docs/pictures/programming.png
usr/share/doc/velko-firmware/docs/pictures/success.png
usr/share/doc/velko-firmware/docs/pictures/wrong-com-settings.png
usr/share/icons/hicolor/128x128/apps/velko-firmware.png
usr/share/icons/hicolor/32x32/apps/velko-firmware.png
usr/share/icons/hicolor/64x64/apps/velko-firmware.png
usr/share/man/man1/velko-firmware.1.gz"

packed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | sort)
[ "$packed" = "$expected" ] || { diff <(echo "$expected") <(echo "$packed") || true; fail "the package's files"; }
dpkg-deb -c "$deb" | awk '$2 != "root/root" { bad = 1 } END { exit bad }' || fail "files not owned by root"

# dpkg-shlibdeps reads the binary: the C library and Qt's widgets at least.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for library in libc6 libqt6widgets6; do
  grep -qE "(^|, )$library \(>= [0-9.]+\)" <<<"$depends" || fail "no computed dependency on $library"
done

echo "== lintian"
lintian --fail-on error "$deb" 2>&1 | grep -v "running with root privileges" || true
lintian --fail-on error "$deb" >/dev/null 2>&1 || fail "lintian reports an error"

mkdir "$work/root"
dpkg-deb -x "$deb" "$work/root"
echo "== desktop-file-validate"
desktop-file-validate "$work/root/usr/share/applications/velko-firmware.desktop" || fail "desktop entry"
grep -qx "Exec=velko-firmware" "$work/root/usr/share/applications/velko-firmware.desktop" || fail "Exec line"

# The package holds what an install under the prefix /usr puts in place.
cmake --install "$build" --prefix "$work/prefix/usr" >/dev/null
installed=$(cd "$work/prefix" && find . -type f | sed 's|^\./||' | sort)
[ "$installed" = "$expected" ] || { diff <(echo "$expected") <(echo "$installed") || true; fail "cmake --install"; }

# Its command line needs no display.
version=$(env -u DISPLAY -u WAYLAND_DISPLAY "$work/root/usr/bin/velko-firmware" --version) || fail "--version"
[ "$version" = "velko-firmware $version_wanted" ] || fail "--version says \"$version\""
env -u DISPLAY -u WAYLAND_DISPLAY VELKO_COM_DIR="$work" "$work/root/usr/bin/velko-firmware" --list-ports >/dev/null ||
  fail "--list-ports"
echo "PASS: the unpacked tool's command line, without a display: $version"

# The unpacked tool starts with the system's libraries and keeps running
# until it is stopped, which a SIGTERM does in order, with exit code 0; no
# real port is touched.
mkdir "$work/ports"
QT_QPA_PLATFORM=offscreen VELKO_COM_DIR="$work/ports" "$work/root/usr/bin/velko-firmware" &
tool_pid=$!
sleep 3
kill -0 "$tool_pid" 2>/dev/null || fail "the unpacked tool ended at start"
[ "$(readlink "/proc/$tool_pid/exe")" = "$work/root/usr/bin/velko-firmware" ] || fail "not the unpacked tool"
grep -q libQt6Widgets "/proc/$tool_pid/maps" || fail "Qt Widgets not loaded"
kill "$tool_pid"
status=0
wait "$tool_pid" || status=$?
tool_pid=
[ "$status" -eq 0 ] || fail "the tool ended with $status at SIGTERM instead of 0"
echo "PASS: the unpacked tool ran until stopped"

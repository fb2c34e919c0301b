#!/usr/bin/env bash
# A release as a production line checks it: the commit, cloned into two
# folders of different lengths and released there one after the other by
# `make release` (the second as another user when run as root, from files
# checked out with another umask, in another time zone and language), gives
# the same bytes for every file of dist/; a difference names the file and its
# first differing offset. Each dist/ verifies against its SHA256SUMS, and the
# package's tool, the Windows programs and the source tarball name the commit
# (a build from the tarball without git too).
# Usage: tests/packaging/release-reproducible.sh SOURCE_DIR [JOBS]
# Tier: slow
set -euo pipefail
export LC_ALL=C

source_dir=$(cd "$1" && pwd)
jobs=${2:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/release-clones.sh"
skip_without_history "$source_dir"

commit=$(git -C "$source_dir" rev-parse HEAD)
release=$(sed -n 's/^project(VelkoFirmware VERSION \([0-9.]*\) .*/\1/p' "$source_dir/CMakeLists.txt")
version=$release+g${commit:0:12}

first=$work/r
second=$work/a-folder-of-another-length/release
clone_head "$source_dir" "$first"
(umask 077 && clone_head "$source_dir" "$second")
chmod 755 "$work" "$(dirname "$second")"
as_other_user=()
if [ "$(id -u)" = 0 ]; then
  chown -R nobody:nogroup "$(dirname "$second")"
  as_other_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  echo "the second release as nobody"
fi

started=$SECONDS
make -C "$first" release JOBS="$jobs" >"$work/first.log" 2>&1 || {
  tail -40 "$work/first.log"
  fail "make release in $first"
}
echo "first release: $((SECONDS - started)) s"
started=$SECONDS
"${as_other_user[@]}" env HOME="$second" TZ=Pacific/Auckland LANG=de_DE.UTF-8 LC_ALL= \
  make -C "$second" release JOBS="$jobs" >"$work/second.log" 2>&1 || {
  tail -40 "$work/second.log"
  fail "make release in $second"
}
echo "second release: $((SECONDS - started)) s"

for dist in "$first/dist" "$second/dist"; do
  (cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "$dist does not verify against its SHA256SUMS"
done

files=$(cd "$first/dist" && ls)
debian_version=$(dpkg-deb -f "$first/dist"/velko-firmware_*_amd64.deb Version)
expected="SHA256SUMS
velko-firmware-$version-windows.zip
velko-firmware-$version.tar.gz
velko-firmware-cli.exe
velko-firmware.exe
velko-firmware_${debian_version}_amd64.deb"
[ "$files" = "$expected" ] || {
  diff <(echo "$expected") <(echo "$files") || true
  fail "dist/'s files"
}
[ "$(cd "$second/dist" && ls)" = "$files" ] || fail "the second dist/ holds other files: $(cd "$second/dist" && ls)"

differ=0
for file in $files; do
  if ! cmp -s "$first/dist/$file" "$second/dist/$file"; then
    offset=$(python3 -c '
import sys
a, b = (open(name, "rb").read() for name in sys.argv[1:])
print(next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b))))' \
      "$first/dist/$file" "$second/dist/$file")
    echo "DIFFERS: $file, first at offset $offset (0x$(printf %x "$offset"); $(stat -c %s "$first/dist/$file") and $(stat -c %s "$second/dist/$file") bytes)"
    differ=1
  fi
done
[ "$differ" = 0 ] || fail "two releases of $commit differ"
echo "PASS: the same bytes in both dist/: $(echo $files)"

# What each file says of its build.
dpkg-deb -x "$first/dist/velko-firmware_${debian_version}_amd64.deb" "$work/root"
said=$(env -u DISPLAY -u WAYLAND_DISPLAY "$work/root/usr/bin/velko-firmware" -V)
[ "$said" = "velko-firmware $version" ] || fail "the package's tool says \"$said\", not velko-firmware $version"
for program in velko-firmware.exe velko-firmware-cli.exe; do
  # The version resource's words, as Windows shows them: UTF-16.
  python3 -c 'import sys; sys.exit(sys.argv[2].encode("utf-16-le") not in open(sys.argv[1], "rb").read())' \
    "$first/dist/$program" "$version" || fail "$program's version resource does not say $version"
done
python3 -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' \
  "$first/dist/velko-firmware-$version-windows.zip" >"$work/zipped"
[ "$(cat "$work/zipped")" = "velko-firmware-$version/velko-firmware.exe
velko-firmware-$version/velko-firmware-cli.exe
velko-firmware-$version/README.md
velko-firmware-$version/LICENSE.txt" ] || fail "the zip holds $(cat "$work/zipped")"
tar -xzf "$first/dist/velko-firmware-$version.tar.gz" -C "$work"
unpacked=$work/velko-firmware-$version
[ -f "$unpacked/CMakeLists.txt" ] && [ ! -e "$unpacked/.git" ] || fail "the tarball holds no tree of sources"
cmake -DSOURCE_DIR="$unpacked" -DRELEASE="$release" -DOUTPUT_DIR="$work/tarball-build" \
  -P "$unpacked/cmake/BuildVersion.cmake"
grep -qxF "#define VELKO_VERSION \"$version\"" "$work/tarball-build/platform/BuildVersion.h" ||
  fail "a build from the tarball says $(grep VELKO_VERSION "$work/tarball-build/platform/BuildVersion.h")"
echo "PASS: the package's tool, the Windows programs and the tarball's build say $version"

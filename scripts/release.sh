#!/usr/bin/env bash
# Makes what a release page carries, in dist/: the Debian package, the two
# Windows programs, a zip of them for Windows users with the README and the
# licence, the source tarball, and SHA256SUMS over all of them. The same
# commit gives the same bytes wherever, whenever and by whomever it is built
# (tests/packaging/release-reproducible.sh holds it to that).
# Usage: scripts/release.sh JOBS [--allow-dirty]      (make release [ALLOW_DIRTY=1])
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$1
allow_dirty=${2:-}
linux=build-release
windows=build-release-windows
dist=dist
fail() {
  echo "make release: $*" >&2
  exit 1
}

[ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$(pwd -P)" ] ||
  fail "$(pwd) is not a git work tree: a release is made from a commit"
if [ -n "$(git status --porcelain --untracked-files=no)" ] && [ "$allow_dirty" != --allow-dirty ]; then
  git status --short --untracked-files=no >&2
  fail "the tree differs from its commit: commit the changes, or make release ALLOW_DIRTY=1 for a release named -dirty"
fi
release=$(sed -n 's/^project(VelkoFirmware VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
# The changelog's newest entry is the release's, as the package carries it.
head -1 packaging/changelog.in | grep -q "^velko-firmware ($release) " ||
  fail "packaging/changelog.in has no entry for $release at its top: add one, saying what the release changes"

# Whatever the builder's machine says, the build sees the same: the commit's
# time for every time stamp, and the same time zone, language and umask.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C
umask 022
release_flags=(-G Ninja -DVELKO_BUILD_TESTS=OFF -DVELKO_REPRODUCIBLE=ON)

cmake -S . -B "$linux" "${release_flags[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$linux" -j"$jobs"
version=$(sed -n 's/^set(VELKO_VERSION "\(.*\)")$/\1/p' "$linux/BuildVersion.cmake")
debian_version=$(sed -n 's/^set(VELKO_DEBIAN_VERSION "\(.*\)")$/\1/p' "$linux/BuildVersion.cmake")
deb=velko-firmware_${debian_version}_amd64.deb
rm -f "$linux"/velko-firmware_*.deb
(cd "$linux" && cpack -G DEB >cpack.log) || {
  cat "$linux/cpack.log"
  fail "cpack failed"
}

cmake -S . -B "$windows" "${release_flags[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
cmake --build "$windows" -j"$jobs" --target velko-firmware velko-firmware-cli

rm -rf "$dist"
mkdir "$dist"
cp "$linux/$deb" "$windows/velko-firmware.exe" "$windows/velko-firmware-cli.exe" "$dist/"

# The zip, written by Python's zipfile: its entries' times, modes and order
# are the script's to set, and no owner is recorded (a zip tool would take
# them from the files and the user).
python3 - "$dist/velko-firmware-$version-windows.zip" "velko-firmware-$version" "$SOURCE_DATE_EPOCH" \
  velko-firmware.exe="$windows/velko-firmware.exe" velko-firmware-cli.exe="$windows/velko-firmware-cli.exe" \
  README.md=README.md LICENSE.txt=packaging/copyright <<'EOF'
import sys, time, zipfile
path, folder, epoch = sys.argv[1:4]
# A zip's times start in 1980.
date = time.gmtime(max(int(epoch), 315532800))[:6]
with zipfile.ZipFile(path, "w") as archive:
    for entry in sys.argv[4:]:
        name, source = entry.split("=", 1)
        info = zipfile.ZipInfo(f"{folder}/{name}", date)
        info.create_system = 3  # Unix: the modes below are read
        info.external_attr = (0o100755 if name.endswith(".exe") else 0o100644) << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        with open(source, "rb") as file:
            archive.writestr(info, file.read(), compresslevel=9)
EOF

# The source tarball: the commit's files (an edited tree's, for -dirty) and
# VERSION, which names the build where there is no history to ask.
tree=HEAD
if [ "$allow_dirty" = --allow-dirty ]; then
  tree=$(GIT_COMMITTER_DATE="@$SOURCE_DATE_EPOCH" GIT_AUTHOR_DATE="@$SOURCE_DATE_EPOCH" git stash create)
  tree=${tree:-HEAD}
fi
version_dir=$(mktemp -d)
trap 'rm -rf "$version_dir"' EXIT
cmake -DSOURCE_DIR="$(pwd)" -DWRITE_VERSION_FILE="$version_dir/VERSION" -P cmake/BuildVersion.cmake
chmod 644 "$version_dir/VERSION"
git -c tar.umask=022 -c tar.tar.gz.command="git archive gzip" archive --format=tar.gz \
  --prefix="velko-firmware-$version/" --add-file="$version_dir/VERSION" \
  -o "$dist/velko-firmware-$version.tar.gz" "$tree"

(cd "$dist" && sha256sum -- * >SHA256SUMS)
echo "== $dist/, velko-firmware $version"
cat "$dist/SHA256SUMS"

#!/usr/bin/env bash
# The version that names a build (cmake/BuildVersion.cmake), in a repository
# of its own: each commit its own version, an edit "-dirty", the Debian form
# sorting as the commits do, the source tarball's VERSION where there is no
# history of the tree's own, and "+unknown" where there is neither.
# Usage: tests/packaging/build-version-test.sh SOURCE_DIR
# Tier: unit
set -euo pipefail

script=$(cd "$1" && pwd)/cmake/BuildVersion.cmake
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

# Prints "<version> <Debian version>" of the tree $1, written into $work/out.
version_of() {
  cmake -DSOURCE_DIR="$1" -DRELEASE=2.3.4 -DOUTPUT_DIR="$work/out" -P "$script"
  local version debian
  version=$(sed -n 's/^#define VELKO_VERSION "\(.*\)"$/\1/p' "$work/out/platform/BuildVersion.h")
  debian=$(sed -n 's/^set(VELKO_DEBIAN_VERSION "\(.*\)")$/\1/p' "$work/out/BuildVersion.cmake")
  [ "$(sed -n 's/^set(VELKO_VERSION "\(.*\)")$/\1/p' "$work/out/BuildVersion.cmake")" = "$version" ] ||
    fail "BuildVersion.h and BuildVersion.cmake name other builds"
  echo "$version $debian"
}
commit_at() {
  GIT_COMMITTER_DATE="@$1 +0000" GIT_AUTHOR_DATE="@$1 +0000" git -C "$repo" commit -q -a -m "$2"
}

repo=$work/repo
git init -q "$repo"
git -C "$repo" config user.email developer@example.invalid
git -C "$repo" config user.name developer
echo one >"$repo/file"
git -C "$repo" add file
commit_at 1798942290 first
read -r v1 d1 < <(version_of "$repo")
h1=$(git -C "$repo" rev-parse HEAD | cut -c1-12)
[ "$v1" = "2.3.4+g$h1" ] || fail "first commit: $v1"
[ "$d1" = "2.3.4+git20270103.021130.g$h1" ] || fail "first commit, Debian: $d1"

# Rewritten only when the version changes: nothing recompiles otherwise.
touch -d @0 "$work/out/platform/BuildVersion.h"
version_of "$repo" >/dev/null
[ "$(stat -c %Y "$work/out/platform/BuildVersion.h")" = 0 ] || fail "the same version written again"

echo two >"$repo/file"
read -r v1dirty d1dirty < <(version_of "$repo")
[ "$v1dirty" = "$v1-dirty" ] || fail "an edited tree: $v1dirty"
[ "$d1dirty" = "$d1~dirty" ] || fail "an edited tree, Debian: $d1dirty"
dpkg --compare-versions "$d1dirty" lt "$d1" || fail "$d1dirty does not sort before its commit's $d1"
commit_at 1798945890 second
touch "$repo/untracked"
read -r v2 d2 < <(version_of "$repo")
h2=$(git -C "$repo" rev-parse HEAD | cut -c1-12)
[ "$v2" = "2.3.4+g$h2" ] || fail "second commit, a file git does not track beside it: $v2"
[ "$v2" != "$v1" ] || fail "two commits, one version"
dpkg --compare-versions "$d2" gt "$d1" || fail "the later commit's $d2 does not sort after $d1"

# A tarball's tree: VERSION, unpacked alone or inside another repository
# (whose commit is not the tarball's); neither, unknown.
mkdir "$work/tarball" "$repo/unpacked" "$repo/bare"
cmake -DSOURCE_DIR="$repo" -DWRITE_VERSION_FILE="$work/tarball/VERSION" -P "$script"
cp "$work/tarball/VERSION" "$repo/unpacked/VERSION"
for tree in "$work/tarball" "$repo/unpacked"; do
  [ "$(version_of "$tree")" = "$v2 $d2" ] || fail "from VERSION in $tree: $(version_of "$tree")"
done
[ "$(version_of "$repo/bare")" = "2.3.4+unknown 2.3.4+unknown" ] || fail "no history: $(version_of "$repo/bare")"
echo "PASS: $v1, $v1dirty, $v2; $d1, $d1dirty, $d2"

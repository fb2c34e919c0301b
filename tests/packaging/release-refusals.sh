#!/usr/bin/env bash
# What `make release` refuses before it builds anything, saying why: a tree
# that differs from its commit (unless asked), and a release that the
# changelog has no entry for. Each in a clone of HEAD, with the script as it
# is in SOURCE_DIR.
# Usage: tests/packaging/release-refusals.sh SOURCE_DIR
# Tier: unit
set -euo pipefail

source_dir=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/release-clones.sh"
skip_without_history "$source_dir"

# Runs scripts/release.sh in clone $1 with the remaining arguments; it must
# fail at once, without dist/, and say $expected.
expect_refusal() {
  local clone=$1
  shift
  if (cd "$clone" && scripts/release.sh 1 "$@") >"$work/out" 2>&1; then
    fail "released: $(cat "$work/out")"
  fi
  grep -qF "$expected" "$work/out" || fail "said \"$(cat "$work/out")\", not \"$expected\""
  [ ! -e "$clone/dist" ] && [ ! -e "$clone/build-release" ] || fail "built before refusing"
}

# A clone in the new folder $1, with the script as it is in SOURCE_DIR.
clone() {
  clone_head "$source_dir" "$1"
  git -C "$1" config user.email developer@example.invalid
  git -C "$1" config user.name developer
  cp "$source_dir/scripts/release.sh" "$1/scripts/release.sh"
  git -C "$1" commit -q -a -m "the script under test" --allow-empty
}

tree=$work/edited
clone "$tree"
echo "an edit" >>"$tree/README.md"
expected="the tree differs from its commit: commit the changes, or make release ALLOW_DIRTY=1"
expect_refusal "$tree"
grep -q "README.md" "$work/out" || fail "the changed file is not named: $(cat "$work/out")"

# The changelog's entry for another release than project()'s, committed; and
# with ALLOW_DIRTY the entry is still required.
tree=$work/changelog
clone "$tree"
sed -i '1s/^velko-firmware ([0-9.]*)/velko-firmware (0.9.0)/' "$tree/packaging/changelog.in"
git -C "$tree" commit -q -a -m "changelog without this release"
release=$(sed -n 's/^project(VelkoFirmware VERSION \([0-9.]*\) .*/\1/p' "$tree/CMakeLists.txt")
expected="packaging/changelog.in has no entry for $release at its top"
expect_refusal "$tree"
echo "an edit" >>"$tree/README.md"
expect_refusal "$tree" --allow-dirty
echo "PASS: an edited tree and a release without its changelog entry refused"

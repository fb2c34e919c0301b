# Sourced, not run, by the tests that make releases, each in clones of a
# work tree's commit as a fresh clone has it.

fail() {
  echo "FAIL: $*"
  exit 1
}

# A release is made from a commit: sources without history (a tarball's)
# cannot make one, and the test is skipped (77).
skip_without_history() {
  if [ "$(git -C "$1" rev-parse --show-toplevel 2>/dev/null)" != "$(cd "$1" && pwd -P)" ]; then
    echo "SKIP: $1 is not a git work tree"
    exit 77
  fi
}

# Clones the commit of work tree $1 (its HEAD, whatever branch it is on)
# into the new folder $2.
clone_head() {
  git init -q "$2"
  git -C "$2" fetch -q "$1" HEAD
  git -C "$2" checkout -q --detach FETCH_HEAD
}

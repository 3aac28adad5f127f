#!/usr/bin/env bash
# mkdata's outputs appear whole or not at all: --out makes its folder, refuses a path
# that is not a folder, and on a disk that fills up part way leaves each file as it was
# or whole and new, never truncated, with no temporaries behind. The full-disk rows need
# a small tmpfs (root) and are skipped with a line saying so where it cannot be mounted.
# Usage: mkdata_test.sh BUILD_DIR
set -u
build="$(cd "${1:?build folder}" && pwd)"
tool="$build/mkdata"
[ -x "$tool" ] || { echo "FAIL: $tool not built"; exit 1; }
[ -f "$build/moravel" ] && [ -f "$build/tarnfield.xm" ] || { echo "SKIP: no generated data in $build"; exit 77; }
work="$(mktemp -d)"
mounted=""
cleanup() {
  [ -n "$mounted" ] && umount "$mounted" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A missing folder (and its parent) is made; the data is the build's own.
"$tool" --out made/here 2>err || fail "--out into a new folder: $(cat err)"
cmp -s made/here/moravel "$build/moravel" || fail "--out into a new folder: moravel differs from the build's"
cmp -s made/here/tarnfield.xm "$build/tarnfield.xm" || fail "--out into a new folder: tarnfield.xm differs"

# A file where the folder should be: a message, and the file as it was.
printf 'a file' >plain
"$tool" --out plain 2>err && fail "--out onto a file succeeded"
grep -q "cannot create the folder plain" err || fail "--out onto a file said: $(cat err)"
[ "$(cat plain)" = "a file" ] || fail "--out onto a file changed it"

# disk SIZE: a fresh tmpfs of that size holding small stand-ins for the two outputs.
disk() {
  [ -n "$mounted" ] && umount "$mounted"
  mounted=""
  mkdir -p "$work/disk"
  mount -t tmpfs -o "size=$1" tmpfs "$work/disk" 2>/dev/null || return 1
  mounted="$work/disk"
  printf 'old library' >disk/moravel
  printf 'old module' >disk/tarnfield.xm
}

if disk 64k; then
  # Nothing fits: both stand-ins stay.
  "$tool" --out disk 2>err && fail "a full disk: mkdata succeeded"
  [ "$(cat disk/moravel)" = "old library" ] || fail "a full disk: moravel was changed or removed"
  [ "$(cat disk/tarnfield.xm)" = "old module" ] || fail "a full disk: tarnfield.xm was changed or removed"
  [ "$(ls -A disk | wc -l)" -eq 2 ] || fail "a full disk: files left behind: $(ls -A disk | tr '\n' ' ')"
  # The library fits, the module does not: the library is the new one, the module the old.
  disk "$(($(stat -c %s "$build/moravel") / 1024 + 128))k"
  "$tool" --out disk 2>err && fail "a disk that fills during the module: mkdata succeeded"
  grep -q "No space left on device" err || fail "a disk that fills: the message '$(cat err)' gives no reason"
  cmp -s disk/moravel "$build/moravel" || fail "a disk that fills during the module: moravel is not the new one"
  [ "$(cat disk/tarnfield.xm)" = "old module" ] || fail "a disk that fills during the module: tarnfield.xm is truncated"
  [ "$(ls -A disk | wc -l)" -eq 2 ] || fail "a disk that fills: files left behind: $(ls -A disk | tr '\n' ' ')"
else
  echo "SKIP rows: a full disk (cannot mount a small tmpfs here)"
fi

[ "$failures" -eq 0 ] && echo "PASS" && exit 0
exit 1

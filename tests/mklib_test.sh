#!/usr/bin/env bash
# mklib as a careless user and a faulty machine would run it. Each row gives the
# arguments, the exit code and a piece of the message expected on standard error; every
# file a row could destroy is a copy, compared with its original afterwards, and no row
# may leave a file behind that was not there before (a half-written library, a temporary).
# The full-disk row needs a small tmpfs (root); /dev/full is tried on a copy of its device
# node (root). Rows that cannot run here say so and are skipped.
# Usage: mklib_test.sh BUILD_DIR
set -u
build="${1:?build folder}"
tool="$(cd "$build" && pwd)/mklib"
[ -x "$tool" ] || { echo "FAIL: $tool not built"; exit 1; }
work="$(mktemp -d)"
logs="$(mktemp -d)"
full=""
cleanup() {
  [ -n "$full" ] && umount "$full" 2>/dev/null
  rm -rf "$work" "$logs"
}
trap cleanup EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

printf 'sky' >sky.gif
mkdir -p a b folder.gif
printf 'one' >a/roof.gif
printf 'two' >b/ROOF.GIF
printf 'x' >thirteen_char
printf 'old library' >keep.lib
cp keep.lib keep.orig
truncate -s 4G big.bin  # sparse: takes no disk, would take 4 GB of memory to read

# A copy of /dev/full's device node: what the tool does to it is what it would do to /dev/full.
devfull=""
if [ -c /dev/full ] && mknod devfull c 1 7 2>/dev/null; then
  devfull="$work/devfull"
else
  echo "SKIP row: a device as the output (cannot make a copy of /dev/full's node here)"
fi
# A 64 KiB tmpfs holding a copy of keep.lib: writing a larger library there fails part way.
if mkdir disk && mount -t tmpfs -o size=64k tmpfs disk 2>/dev/null; then
  full="$work/disk"
  cp keep.lib disk/keep.lib
  head -c 200000 /dev/urandom >noise.gif
else
  echo "SKIP row: a full disk (cannot mount a small tmpfs here)"
fi

listing() { (cd "$work" && find . -path ./disk -prune -o -print | sort; [ -n "$full" ] && ls -A disk) ; }

# row NAME CODE MESSAGE -- ARGUMENTS...
row() {
  local name="$1" code="$2" message="$3"
  shift 4
  local before after
  before="$(listing)"
  timeout 20 "$tool" "$@" >"$logs/out" 2>"$logs/err"
  local got=$?
  [ "$got" -eq "$code" ] || fail "$name: exit code $got, not $code ($(cat "$logs/err"))"
  [ -z "$message" ] || grep -qF -- "$message" "$logs/err" || fail "$name: standard error '$(cat "$logs/err")' lacks '$message'"
  after="$(listing)"
  [ "$code" -eq 0 ] || [ "$before" = "$after" ] || fail "$name: files changed: $(diff <(echo "$before") <(echo "$after") | tr '\n' ' ')"
}

row "an output in a folder that does not exist" 255 "Unable to write library nowhere/x.lib" -- nowhere/x.lib sky.gif
row "a missing input keeps the old library" 255 "Unable to open file missing.gif" -- keep.lib sky.gif missing.gif
row "a folder as input" 255 "Unable to read file folder.gif: not a regular file" -- x.lib sky.gif folder.gif
row "a 4 GB input is refused before it is read" 255 "Library too large" -- x.lib sky.gif big.bin
row "two inputs with the same entry name" 255 "Entry name ROOF.GIF given twice: a/roof.gif and b/ROOF.GIF" -- x.lib a/roof.gif b/ROOF.GIF
row "a name longer than 12 characters" 255 "longer than 12 characters" -- x.lib a/roof.gif thirteen_char
cp sky.gif own.gif
row "the output is one of the inputs" 255 "Unable to write library own.gif: it is one of the inputs" -- own.gif sky.gif own.gif
ln -s own.gif own-link.gif
row "the output is an input through a link" 255 "it is one of the inputs" -- own-link.gif a/../own.gif
cmp -s own.gif sky.gif || fail "an input given as the output was changed"
rm -f own-link.gif
row "no inputs" 2 "usage: mklib OUT FILE..." -- empty.lib
if [ -n "$devfull" ]; then
  row "a device as the output" 255 "Unable to write library $devfull" -- "$devfull" sky.gif
  [ -c "$devfull" ] || fail "the device node given as output is gone or replaced"
fi
if [ -n "$full" ]; then
  row "a full disk keeps the old library" 255 "No space left on device" -- disk/keep.lib noise.gif
  cmp -s disk/keep.lib keep.orig || fail "a full disk: the old library was changed"
fi
cmp -s keep.lib keep.orig || fail "keep.lib was changed"

# What works: a new library, and a library replaced through a link, which stays a link.
row "a new library" 0 "" -- new.lib sky.gif a/roof.gif
[ -s new.lib ] || fail "new.lib was not written"
ln -s keep.lib link.lib
row "a library replaced through a link" 0 "" -- link.lib sky.gif
[ -L link.lib ] || fail "link.lib is no longer a link"
cmp -s keep.lib new.lib && fail "the file behind the link was not replaced"
leftovers="$(ls -A | grep '^\.' )"
[ -z "$leftovers" ] || fail "temporary files left: $leftovers"

[ "$failures" -eq 0 ] && echo "PASS" && exit 0
exit 1

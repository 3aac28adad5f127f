#!/usr/bin/env bash
# Installed as a user would install it (cmake --install into a temporary prefix) and run
# from another folder: the programs find their data in the current folder first, then
# beside the program, then in the installed data folder, and a tool's --data names the
# one folder to use; paths on a tool's command line stay relative to where it was
# started. Without a display the demo says why it cannot open its window. Under a
# private X server (when installed) the installed demo opens its sound setup over the
# splash and Escape ends it with code 0.
# Usage: install_test.sh BUILD_DIR
set -u
. "$(dirname "$0")/support/processes.sh"
time_limit 300
build="$(cd "${1:?build folder}" && pwd)"
[ -x "$build/tarnfield" ] && [ -x "$build/tarnfield-bench" ] || { echo "SKIP: the programs are not built in $build"; exit 77; }
[ -f "$build/moravel" ] && [ -f "$build/tarnfield.xm" ] || { echo "SKIP: no generated data in $build"; exit 77; }
own_work_folder
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
prefix="$work/prefix"
elsewhere="$work/elsewhere"
mkdir -p "$elsewhere"
cd "$elsewhere" || exit 1
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { echo "FAIL: cmake --install: $(cat "$work/install.log")"; exit 1; }
for file in bin/tarnfield bin/tarnfield-capture bin/tarnfield-bench bin/mkdata bin/mklib share/tarnfield/moravel \
    share/tarnfield/tarnfield.xm share/applications/tarnfield.desktop share/icons/hicolor/128x128/apps/tarnfield.png; do
  [ -s "$prefix/$file" ] || fail "not installed: $file"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/tarnfield.desktop" || fail "the desktop entry is not valid"
fi

# bench [ARGUMENTS...]: the installed benchmark tool on one frame of the title, from here.
bench() { "${program:-$prefix/bin/tarnfield-bench}" --scene title --frames 1 "$@" >"$work/out" 2>"$work/err"; }

# Found in the installed data folder.
bench || fail "the installed tool does not find the installed data: $(cat "$work/err")"
# Beside the program before the installed folder; in the current folder before both.
printf 'not a library' >"$prefix/bin/moravel"
bench && fail "a broken library beside the program was not the one used"
grep -qF "File $prefix/bin/moravel is not a valid" "$work/err" || fail "beside the program: $(cat "$work/err")"
printf 'not a library' >moravel
bench && fail "a broken library in the current folder was not the one used"
grep -qF "File moravel is not a valid" "$work/err" || fail "in the current folder: $(cat "$work/err")"
rm -f moravel "$prefix/bin/moravel"
# The build's programs find the build's data from anywhere.
program="$build/tarnfield-bench" bench || fail "the build's tool does not find the build's data: $(cat "$work/err")"

# --data names the only folder; a relative --times path is taken from where the tool was
# started, not from the data folder (whose library it once overwrote).
mkdir -p data
cp "$build/moravel" "$build/tarnfield.xm" data/
bench --data "$work/nowhere" && fail "--data with no data succeeded"
grep -qF "$work/nowhere/" "$work/err" || fail "--data nowhere: $(cat "$work/err")"
(cd "$work" && bench --data elsewhere/data --times moravel) || fail "--data with --times: $(cat "$work/err")"
cmp -s data/moravel "$build/moravel" || fail "--times moravel changed the library in the data folder"
grep -q '^title 0 ' "$work/moravel" || fail "--times moravel was not written where the tool was started"

# No display: the message, and why.
env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/tarnfield" >"$work/out" 2>"$work/err"
code=$?
[ "$code" -eq 255 ] || fail "without a display the demo exited $code, not 255"
grep -q "InitWindow failed" "$work/err" || fail "without a display: $(cat "$work/err")"
grep -qi "no display" "$work/err" || fail "without a display, standard error does not say why: $(cat "$work/err")"

# The installed demo under a private X server, from this folder: its sound setup shows
# (so the library and the splash were found), and Escape ends it with code 0.
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(tr -d '[:space:]' <"$work/display")" SDL_AUDIODRIVER=dummy
  unset WAYLAND_DISPLAY TARNFIELD_PLATFORM
  "$prefix/bin/tarnfield" >"$work/out" 2>"$work/err" &
  demo_pid=$!
  wid=""
  for _ in $(seq 200); do
    wid="$(xdotool search --all --onlyvisible --name '^kelvaro: tarnfield$' 2>/dev/null | head -1)"
    [ -n "$wid" ] && break
    kill -0 "$demo_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -n "$wid" ]; then
    sleep 1
    xdotool key --window "$wid" Escape 2>/dev/null
    for _ in $(seq 100); do kill -0 "$demo_pid" 2>/dev/null || break; sleep 0.1; done
  fi
  # A demo that did not end (waiting in a message box after a failed start, say) is
  # ended here, never waited for.
  end_demo
  [ -n "$wid" ] || fail "the installed demo showed no window: $(cat "$work/err")"
  [ "$code" = 0 ] || fail "the installed demo ended with $code after Escape: $(cat "$work/err")"
else
  echo "SKIP part: the installed demo in a window (Xvfb or xdotool missing)"
fi

[ "$failures" -eq 0 ] && echo "PASS" && exit 0
exit 1

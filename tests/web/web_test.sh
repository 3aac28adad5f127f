#!/usr/bin/env bash
# The browser build against the Linux build of the same sources:
# - under Node, tarnfield-capture.js writes the same PNG frames and WAV as the Linux
#   tarnfield-capture, byte for byte, for a range across a scene change at 30 fps and for
#   the whole run at 10 fps; its video output says it is not available; the bench runs;
# - in headless Chromium (page_test.mjs) the page shows the sound setup dialog with the
#   very pixels of the Linux window under Xvfb, plays after Enter, and so on (see there).
# Usage: web_test.sh WEB_BUILD LINUX_BUILD (scripts/web made WEB_BUILD/site; LINUX_BUILD
# has tarnfield and tarnfield-capture). Exits 77 (skipped) when Node, Chromium or the X
# tools are missing.
set -u
. "$(dirname "$0")/../support/processes.sh"
time_limit 1200
web_build="$(cd "$1" && pwd)"
linux_build="$(cd "$2" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
convert=/usr/bin/convert

for tool in node python3 Xvfb xdotool import; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -x "$convert" ] || { echo "SKIP: $convert is not installed"; exit 77; }
for file in site/index.html site/tarnfield.wasm tarnfield-capture.js tarnfield-bench.js; do
  [ -f "$web_build/$file" ] || { echo "FAIL: $web_build/$file not built (scripts/web)"; exit 1; }
done
for program in tarnfield tarnfield-capture; do
  [ -x "$linux_build/$program" ] || { echo "FAIL: $linux_build/$program not built"; exit 1; }
done

own_work_folder
fail() { echo "FAIL: $*"; exit 1; }
. "$here/../support/x11_session.sh"
seconds() { date +%s%N; }
took() { awk -v from="$1" -v to="$(seconds)" 'BEGIN { printf "%.1f", (to - from) / 1e9 }'; }

# emscripten 3.1.6's output starts under Node 18 and later only with Node's own fetch off.
node_tool() { node --no-experimental-fetch "$web_build/$1.js" "${@:2}"; }

# ---- The same frames and sound as the Linux build ----
# capture NAME ARGUMENTS...: the Linux and the WebAssembly capture into $work/NAME-linux
# and $work/NAME-web (frames/ and sound.wav), then compared byte for byte.
capture() {
  local name="$1"; shift
  local linux_out="$work/$name-linux" web_out="$work/$name-web" start
  mkdir -p "$linux_out" "$web_out"
  "$linux_build/tarnfield-capture" --quiet --data "$linux_build" "$@" --frames "$linux_out/frames" \
    --wav "$linux_out/sound.wav" || fail "$name: the Linux capture failed"
  start=$(seconds)
  node_tool tarnfield-capture --quiet --data "$linux_build" "$@" --frames "$web_out/frames" --wav "$web_out/sound.wav" \
    >"$work/$name.log" 2>&1 || fail "$name: tarnfield-capture.js failed: $(cat "$work/$name.log")"
  local frames
  frames=$(ls "$linux_out/frames" | wc -l)
  [ "$frames" -gt 0 ] || fail "$name: no frames"
  diff -r -q "$linux_out" "$web_out" >"$work/$name.diff" ||
    fail "$name: the WebAssembly capture differs from the Linux one: $(head -n 5 "$work/$name.diff") ($(wc -l <"$work/$name.diff") files)"
  echo "$name: $frames frames and the sound byte-identical to the Linux build ($(took "$start") s under Node)"
  rm -rf "$linux_out" "$web_out"
}
capture "pylons to globe" --fps 30 --from 0x538 --to 0x610
capture "whole run" --fps 10

node_tool tarnfield-capture --quiet --data "$linux_build" --to 0x10 --video "$work/x.mp4" >"$work/video.log" 2>&1
code=$?
[ "$code" -eq 2 ] && grep -q "not available" "$work/video.log" ||
  fail "the video output under Node: exit code $code, $(cat "$work/video.log")"
[ -e "$work/x.mp4" ] && fail "the video output under Node left $work/x.mp4"
node_tool tarnfield-bench --data "$linux_build" --frames 10 >"$work/bench" 2>&1 || fail "tarnfield-bench.js failed: $(cat "$work/bench")"
grep -q '^worst p99 frame ms' "$work/bench" || fail "tarnfield-bench.js printed: $(cat "$work/bench")"

# ---- The Linux window's sound setup dialog, as the page must show it ----
# dialog_reference NAME [SETTINGS]: the Linux demo's window under Xvfb with the dialog
# over the splash (from the stored SETTINGS, else the defaults) as raw RGB in
# $work/NAME.rgb; Escape then ends it.
x11_private_home "$work"
x11_start "$work" nowm || exit 1
pixel() { "$convert" "$1" -format "%[fx:round(255*p{$2,$3}.r)],%[fx:round(255*p{$2,$3}.g)],%[fx:round(255*p{$2,$3}.b)]" info:; }
dialog_reference() {
  local name="$1" settings="${2:-}"
  rm -rf "$XDG_CONFIG_HOME/tarnfield"
  if [ -n "$settings" ]; then
    mkdir -p "$XDG_CONFIG_HOME/tarnfield"
    printf '%s' "$settings" >"$XDG_CONFIG_HOME/tarnfield/sound.conf"
  fi
  (cd "$linux_build" && exec ./tarnfield) >"$work/demo.log" 2>&1 &
  demo_pid=$!
  wait_until 30 find_window || fail "$name: no window appeared: $(cat "$work/demo.log")"
  local wid
  wid="$(find_window)"
  dialog_shown() { import -window "$wid" "$work/$name.png" 2>/dev/null && [ "$(pixel "$work/$name.png" 200 140)" = "47,74,110" ]; }
  wait_until 20 dialog_shown || fail "$name: no sound setup dialog in the Linux window"
  sleep 0.5  # the dialog's first frame is whole
  import -window "$wid" "$work/$name.png" && "$convert" "$work/$name.png" -depth 8 "rgb:$work/$name.rgb" ||
    fail "$name: cannot read the Linux window"
  xdotool windowfocus --sync "$wid"
  xdotool key Escape
  wait_until 15 demo_ended || fail "$name: Escape did not end the Linux demo"
  wait "$demo_pid"
  demo_pid=""
}
dialog_reference dialog-default
dialog_reference dialog-stored $'device=System audio output device\nrate=48000\nbuffer=200\n'

# ---- The page in headless Chromium ----
start=$(seconds)
node "$here/page_test.mjs" --site "$web_build/site" --data "$linux_build/moravel" \
  --dialog "$work/dialog-default.rgb" --stored-dialog "$work/dialog-stored.rgb"
status=$?
echo "the page test took $(took "$start") s"
exit "$status"

#!/usr/bin/env bash
# The whole demo under a private X server with sound set up (SDL's dummy audio device):
# the sound setup over the splash, then every scene in full screen for its window of
# the music, ending by itself with exit code 0 on a dark display. With a module that
# loops without reaching the show's last position it ends by itself too. A last run
# quits with Escape in the middle of a scene and ends with exit code 0 too.
# Usage: demo_x11_test.sh BUILD_DIR. Exits 77 (skipped) when the X tools are missing.
set -u
. "$(dirname "$0")/support/processes.sh"
time_limit 540
build="$1"
program="$(cd "$build" && pwd)/tarnfield"
convert=/usr/bin/convert

for tool in Xvfb openbox xdotool xprop import; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -x "$convert" ] || { echo "SKIP: $convert is not installed"; exit 77; }
[ -x "$program" ] || { echo "FAIL: $program not built"; exit 1; }

own_work_folder
fail() { echo "FAIL: $*"; exit 1; }
. "$(dirname "$0")/support/x11_session.sh"

x11_private_home "$work"
mkdir -p "$work/shots"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
x11_start "$work" || exit 1

running() { kill -0 "$demo_pid" 2>/dev/null; }

# Starts the demo, answers the sound setup with Enter and waits for full screen.
start_demo() {
  (cd "$build" && exec "$program") >"$work/demo.log" 2>&1 &
  demo_pid=$!
  wait_until 20 find_window || fail "no window appeared: $(cat "$work/demo.log")"
  wid="$(find_window)"
  sleep 1
  xdotool windowfocus --sync "$wid"
  xdotool key Return
  wait_until 60 fullscreen_state "$wid" || fail "the demo did not go full screen: $(cat "$work/demo.log")"
}

# Mean brightness of a screenshot, 0..100.
brightness() { "$convert" "$1" -colorspace Gray -format '%[fx:round(100*mean)]' info:; }

# The whole run: a screenshot every second until the demo ends by itself.
start_demo
started=$(date +%s)
shot=0
while running; do
  [ $(( $(date +%s) - started )) -lt 260 ] || fail "the demo did not end by itself within 260 s"
  import -window root "$work/shots/$(printf %03d $shot).png" 2>/dev/null && shot=$((shot + 1))
  sleep 1
done
wait "$demo_pid"
code=$?
demo_pid=""
elapsed=$(( $(date +%s) - started ))
[ "$code" -eq 0 ] || fail "the demo ended with code $code: $(cat "$work/demo.log")"
[ "$elapsed" -ge 150 ] || fail "the demo ended after only $elapsed s"
distinct=$(md5sum "$work"/shots/*.png | awk '{print $1}' | sort -u | wc -l)
[ "$distinct" -ge 20 ] || fail "only $distinct different pictures in $shot screenshots"
# The final fade: the darkest of the last two screenshots (a second or two before the
# end) is nearly black.
darkest=100
for last in $(ls "$work"/shots/*.png | tail -n 2); do
  b=$(brightness "$last")
  [ "$b" -lt "$darkest" ] && darkest=$b
done
[ "$darkest" -le 5 ] || fail "the screenshots at the end are not dark: brightness $darkest"
echo "whole run: $elapsed s, $shot screenshots, $distinct different"

# A module that loops for ever without reaching the show's last position (no markers;
# its last row jumps back to the first): the demo ends by itself, with code 0, once the
# song has played through (16 rows of 0.12 s), where it played on until Escape.
mkdir -p "$work/looping"
cp "$build/moravel" "$work/looping/"
python3 "$(dirname "$0")/support/xm_fixture.py" "$work/looping/tarnfield.xm" 16 jump || fail "no looping module"
(cd "$work/looping" && exec "$program") >"$work/demo.log" 2>&1 &
demo_pid=$!
wait_until 20 find_window || fail "no window appeared with the looping module: $(cat "$work/demo.log")"
wid="$(find_window)"
sleep 1
xdotool windowfocus --sync "$wid"
xdotool key Return
wait_until 30 demo_ended || fail "the demo did not end by itself with a module that loops without its markers"
wait "$demo_pid"
code=$?
demo_pid=""
[ "$code" -eq 0 ] || fail "the demo ended with code $code with the looping module: $(cat "$work/demo.log")"

# Escape in the middle of a scene ends the demo with code 0.
start_demo
sleep 20
running || fail "the demo ended before Escape"
xdotool windowfocus --sync "$wid"
xdotool key Escape
wait_until 10 sh -c "! kill -0 $demo_pid 2>/dev/null" || fail "Escape did not end the demo"
wait "$demo_pid"
code=$?
demo_pid=""
[ "$code" -eq 0 ] || fail "exit code after Escape is $code"
echo "PASS"

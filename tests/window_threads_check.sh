#!/usr/bin/env bash
# The real window program's threads under ThreadSanitizer (a build configured with
# -DTARNFIELD_TSAN=ON; scripts/test makes one in build-tsan/): under a private X server
# with a window manager, the sound setup accepted with SDL's dummy audio device, about
# 30 s of the show with the display toggled between full screen and the window every two
# seconds, then the viewer's keys (a pause with a screenshot and the line, jumps forward
# unseen, back and home: the sound output stopped and started, the main thread mixing,
# the screenshot written on its own thread), then Escape. Fails on any ThreadSanitizer report (data race, lock-order
# inversion) and unless the demo ends with code 0. Not a ctest test of the ordinary builds.
# Usage: window_threads_check.sh BUILD_DIR. Exits 77 (skipped) when the X tools are missing.
set -u
. "$(dirname "$0")/support/processes.sh"
time_limit 600
build="$(cd "${1:?build folder}" && pwd)"
program="$build/tarnfield"
for tool in Xvfb openbox xdotool xprop; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -x "$program" ] && [ -f "$build/moravel" ] && [ -f "$build/tarnfield.xm" ] || { echo "FAIL: $program or its data not built"; exit 1; }

own_work_folder
fail() { echo "FAIL: $*"; [ -f "$work/demo.log" ] && sed -n '1,80p' "$work/demo.log"; exit 1; }
. "$(dirname "$0")/support/x11_session.sh"

x11_private_home "$work"
export TSAN_OPTIONS="${TSAN_OPTIONS:-second_deadlock_stack=1 exitcode=66}"
x11_start "$work" || exit 1

"$program" >"$work/demo.log" 2>&1 &
demo_pid=$!
wait_until 30 find_window || fail "no window appeared"
wid="$(find_window)"
sleep 2
xdotool windowfocus --sync "$wid" 2>/dev/null
xdotool key Return
wait_until 90 fullscreen_state "$wid" || fail "the demo did not go full screen"
for _ in $(seq 15); do
  sleep 2
  kill -0 "$demo_pid" 2>/dev/null || fail "the demo ended during the toggles"
  xdotool windowfocus --sync "$wid" 2>/dev/null
  xdotool key F12
done
for key in space F9 Tab space Right Right Left Home Tab; do
  sleep 2
  kill -0 "$demo_pid" 2>/dev/null || fail "the demo ended during the viewer's keys"
  xdotool windowfocus --sync "$wid" 2>/dev/null
  xdotool key "$key"
done
sleep 2
ls "$HOME/Pictures/tarnfield/"*.png >/dev/null 2>&1 || fail "F9 saved no screenshot"
xdotool windowfocus --sync "$wid" 2>/dev/null
xdotool key Escape
wait_until 30 sh -c "! kill -0 $demo_pid 2>/dev/null" || fail "Escape did not end the demo"
wait "$demo_pid"
code=$?
demo_pid=""
grep -q "WARNING: ThreadSanitizer" "$work/demo.log" && fail "ThreadSanitizer reported:"
[ "$code" -eq 0 ] || fail "the demo ended with code $code"
echo "PASS: 30 s with 15 display toggles and 20 s of the viewer's keys, no ThreadSanitizer report"

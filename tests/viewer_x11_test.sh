#!/usr/bin/env bash
# The viewer's keys on the real window under a private X server (SDL's dummy audio):
# 1. From TARNFIELD_START=finale: Space pauses for a few seconds (the picture stands
#    still), F9 saves the frame as a 640x480 indexed PNG of 256 colours that is not
#    black, Tab lays the line over the presented picture but never into a screenshot,
#    and Space resumes: the show ends later by the paused time, and its sync log has
#    every event of the capture tool's log once, in order, in step with it.
#    While paused, F12 leaves full screen and comes back to the same still picture.
# 2. From TARNFIELD_START=ring: Right jumps to the finale and a second Right there ends
#    nothing; the show ends within the finale's length.
# 3. Escape while paused ends the demo with code 0.
# Usage: viewer_x11_test.sh BUILD_DIR. Exits 77 (skipped) when the X tools are missing.
set -u
. "$(dirname "$0")/support/processes.sh"
time_limit 420
build="$(cd "$1" && pwd)"
program="$build/tarnfield"
convert=/usr/bin/convert

for tool in Xvfb openbox xdotool xprop import identify; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -x "$convert" ] || { echo "SKIP: $convert is not installed"; exit 77; }
[ -x "$program" ] || { echo "FAIL: $program not built"; exit 1; }

own_work_folder
fail() { echo "FAIL: $*"; exit 1; }
. "$(dirname "$0")/support/x11_session.sh"

x11_private_home "$work"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
x11_start "$work" || exit 1
unset XDG_PICTURES_DIR
pictures="$HOME/Pictures/tarnfield"

# The capture tool's view of the finale: its frames at 10 a second (the last three are
# the black ones of the end) and the sync log of the whole show.
(cd "$build" && ./tarnfield-capture --quiet --fps 10 --from finale --frames "$work/finale" --sync-log "$work/capture-sync.txt") ||
  fail "the capture tool failed"
finale_tenths=$(( $(ls "$work/finale" | wc -l) - 3 ))

now() { date +%s.%N; }
seconds_since() { echo "$(now) $1" | awk '{printf "%.1f", $1 - $2}'; }
# The colour of the picture's pixel X, Y on the root window (full screen: the 640x480
# picture twice its size, 32 rows below the top).
root_pixel() { "$convert" "$1" -format "%[pixel:p{$(( 2 * $2 )),$(( 32 + 2 * $3 ))}]" info:; }
mean() { "$convert" "$1" -colorspace Gray -format '%[fx:round(1000*mean)]' info:; }
key() { xdotool key "$@"; }

# Starts the demo from $1 with a sync log, answers the sound setup and waits for full
# screen; then, for a start past the title, until the show has applied the marker of that
# scene's window start ($2: its order and row as the sync log writes them), since until
# then it plays there unseen; then for the first picture that is not black.
start_demo() {
  (cd "$build" && TARNFIELD_START="$1" TARNFIELD_SYNC_LOG="$work/sync-$1.txt" exec "$program") >"$work/demo-$1.log" 2>&1 &
  demo_pid=$!
  wait_until 30 find_window || fail "no window appeared: $(cat "$work/demo-$1.log")"
  wid="$(find_window)"
  sleep 1
  xdotool windowfocus --sync "$wid"
  key Return
  wait_until 60 fullscreen_state "$wid" || fail "the demo did not go full screen: $(cat "$work/demo-$1.log")"
  if [ -n "${2:-}" ]; then
    wait_until 120 grep -q " 0xFF $2\$" "$work/sync-$1.txt" ||
      fail "the show did not reach the start of $1: $(cat "$work/demo-$1.log")"
  fi
  local tries=300
  while :; do
    import -window root "$work/first.png" 2>/dev/null && [ "$(mean "$work/first.png")" -gt 2 ] && break
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || fail "no picture of $1 appeared"
    sleep 0.05
  done
  landed=$(now)
}

wait_for_end() {
  wait_until "$1" demo_ended || fail "the demo did not end within $1 s: $(cat "$work"/demo-*.log)"
  wait "$demo_pid"
  local code=$?
  demo_pid=""
  [ "$code" -eq 0 ] || fail "the demo ended with code $code"
}

# ---- 1. Pause, F9, Tab ----
start_demo finale "18 0"
sleep 3
key space
paused=$(now)
sleep 2
import -window root "$work/still-1.png"
key F9
wait_until 10 sh -c "ls '$pictures'/*.png" || fail "F9 saved nothing: $(cat "$work/demo-finale.log")"
key Tab
sleep 0.5
import -window root "$work/line.png"
key F9
wait_until 10 sh -c "[ \$(ls '$pictures' | wc -l) -eq 2 ]" || fail "the second F9 saved nothing"
key Tab
# Full screen and back while paused: the still frame is shown again as it was.
key F12
wait_until 10 sh -c "! xprop -id $wid _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN" || fail "F12 did not leave full screen while paused"
key F12
wait_until 10 fullscreen_state "$wid" || fail "F12 did not go back to full screen while paused"
sleep 0.5
import -window root "$work/still-2.png"
key space
pause_seconds=$(seconds_since "$paused")
played_before=$(echo "$paused $landed" | awk '{printf "%.1f", $1 - $2}')
resumed=$(now)
wait_for_end $(( finale_tenths / 10 + 30 ))
played_after=$(seconds_since "$resumed")
echo "paused $pause_seconds s; played $played_before s before and $played_after s after; the finale is $finale_tenths tenths"

# The picture stood still; the line was on the screen only.
cmp -s "$work/still-1.png" "$work/still-2.png" || fail "the picture moved while paused (or was not shown again after F12)"
[ "$(root_pixel "$work/line.png" 9 9)" = "srgb(16,20,24)" ] || fail "no line over the picture with Tab: $(root_pixel "$work/line.png" 9 9)"
[ "$(root_pixel "$work/still-1.png" 9 9)" != "srgb(16,20,24)" ] || fail "the line is there before Tab"
shots=( "$pictures"/*.png )
for shot in "${shots[@]}"; do
  [ "$(identify -format '%w %h' "$shot")" = "640 480" ] || fail "$shot is not 640x480"
  identify -verbose "$shot" | grep -q "png:IHDR.color_type: 3 (Indexed)" || fail "$shot is not an indexed PNG"
  identify -verbose "$shot" | grep -q "Colormap entries: 256" || fail "$shot has no palette of 256 colours"
  [ "$(mean "$shot")" -gt 2 ] || fail "$shot is black"
done
[ "$("$convert" "${shots[0]}" rgb:- | md5sum)" = "$("$convert" "${shots[1]}" rgb:- | md5sum)" ] ||
  fail "the screenshot with the line on differs from the one without: the line is in the screenshot"
grep -q "Screenshot saved: ${shots[0]}" "$work/demo-finale.log" || fail "the path was not printed: $(cat "$work/demo-finale.log")"

# The show ended later by the paused time: what it played before and after the pause
# is the finale's length.
echo "$played_before $played_after $finale_tenths" | awk '{d = $1 + $2 - $3 / 10; exit !(d > -1.5 && d < 2)}' ||
  fail "played $played_before + $played_after s around the pause, the finale is $finale_tenths tenths long"

# Every event once, in order, as the capture tool applies them, up to the final fade;
# those applied in real time (after the first frame of the finale) within a few tenths
# of the capture tool's clock plus the output delay.
events() { awk '{print $2, $3, $4} $2 == "0x98" {exit}' "$1"; }
events "$work/capture-sync.txt" >"$work/expected-events.txt"
events "$work/sync-finale.txt" >"$work/events.txt"
[ -s "$work/expected-events.txt" ] || fail "no events in the capture's log"
cmp -s "$work/expected-events.txt" "$work/events.txt" ||
  fail "the sync log differs from the capture's: $(diff "$work/expected-events.txt" "$work/events.txt" | head -5)"
paste -d ' ' "$work/capture-sync.txt" "$work/sync-finale.txt" | awk '
  $3 > 18 || ($3 == 18 && $4 > 0) { d = $5 - $1; if (d < -15 || d > 60) { print "event", $2, $3, $4, "at", $5, "capture", $1; bad = 1 } }
  $2 == "0x98" { exit }
  END { exit bad }' || fail "events out of step with the capture tool's clock"

# ---- 2. Right to the finale, and once more there ----
rm -f "$pictures"/*.png
start_demo ring "16 0"
sleep 2
key Right
jumped=$(now)
sleep 3
key Right
wait_for_end $(( finale_tenths / 10 + 30 ))
after_jump=$(seconds_since "$jumped")
echo "ended $after_jump s after the jump to the finale"
echo "$after_jump $finale_tenths" | awk '{d = $1 - $2 / 10; exit !(d > -1.5 && d < 3)}' ||
  fail "the show ended $after_jump s after the jump; the finale is $finale_tenths tenths long"
# ---- 3. Escape while paused ----
start_demo title
key space
sleep 1
key Escape
wait_for_end 10
echo "PASS"

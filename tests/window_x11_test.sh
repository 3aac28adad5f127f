#!/usr/bin/env bash
# The real demo under a private X server: the window's title, class and 640x480 client
# area, the splash with the sound setup over it, Enter starts the show in full screen
# (the title scene's white, scaled by 2 with black bars), F12 back to the window and into
# full screen again, Escape ends with code 0.
# Usage: window_x11_test.sh BUILD_DIR. Exits 77 (skipped) when the X tools are missing.
set -u
. "$(dirname "$0")/support/processes.sh"
time_limit 300
build="$1"
program="$(cd "$build" && pwd)/tarnfield"
convert=/usr/bin/convert

for tool in Xvfb openbox xdotool xprop xwininfo import; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done
[ -x "$convert" ] || { echo "SKIP: $convert is not installed"; exit 77; }
[ -x "$program" ] || { echo "FAIL: $program not built"; exit 1; }
[ -f "$build/moravel" ] && [ -f "$build/tarnfield.xm" ] || { echo "FAIL: no generated data in $build"; exit 1; }

own_work_folder

fail() {
  echo "FAIL: $*"
  exit 1
}

. "$(dirname "$0")/support/x11_session.sh"

# Red, green, blue of pixel X,Y of a screenshot, as "R,G,B".
pixel() {
  "$convert" "$1" -format "%[fx:round(255*p{$2,$3}.r)],%[fx:round(255*p{$2,$3}.g)],%[fx:round(255*p{$2,$3}.b)]" info:
}

# pixel_is WINDOW_OR_root X Y R,G,B: a fresh screenshot shows that colour there.
pixel_is() {
  import -window "$1" "$work/shot.png" 2>/dev/null && [ "$(pixel "$work/shot.png" "$2" "$3")" = "$4" ]
}

client_size() {
  xwininfo -id "$1" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'
}
size_is() { [ "$(client_size "$1")" = "$2" ]; }
not_fullscreen_state() { ! fullscreen_state "$1"; }

x11_private_home "$work"
# In sanitizer builds the system's desktop libraries (D-Bus) keep allocations to the end.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"

# Full screen needs a window manager: x11_start waits until it has taken over the screen.
x11_start "$work" || exit 1

(cd "$build" && exec "$program") >"$work/demo.log" 2>&1 &
demo_pid=$!

wait_until 10 find_window || fail "no window appeared: $(cat "$work/demo.log")"
wid="$(find_window)"
[ -n "$wid" ] || fail "no window appeared"

[ "$(xdotool getwindowname "$wid")" = "kelvaro: tarnfield" ] || fail "title is '$(xdotool getwindowname "$wid")'"
xprop -id "$wid" WM_CLASS | grep -q '= "tarnfield", "tarnfield"' || fail "class: $(xprop -id "$wid" WM_CLASS)"
wait_until 5 size_is "$wid" 640x480 || fail "client area is $(client_size "$wid")"

# The splash: a picture, not an empty window (many colours in the client area).
colours() { import -window "$1" "$work/shot.png" 2>/dev/null && "$convert" "$work/shot.png" -format %k info:; }
splash_shown() { [ "$(colours "$wid")" -gt 40 ]; }
wait_until 10 splash_shown || fail "the window shows only $(colours "$wid") colours, no splash"

# The sound setup dialog is up over the splash; Enter takes its choices and the demo
# loads, then goes full screen: the title scene's white, the picture scaled by 2
# (1280x960) with black bars above and below.
sleep 1
xdotool windowfocus --sync "$wid"
xdotool key Return
wait_until 30 fullscreen_state "$wid" || fail "the demo did not go full screen after the sound setup: $(cat "$work/demo.log")"
wait_until 10 size_is "$wid" 1280x1024 || fail "full screen client area is $(client_size "$wid")"
wait_until 10 pixel_is root 100 100 255,255,255 || fail "full screen shows $(pixel "$work/shot.png" 100 100) at 100,100, not the title's white"
pixel_is root 640 10 0,0,0 || fail "no black bar above the picture: $(pixel "$work/shot.png" 640 10)"

# F12: back to the 640x480 window, the show going on in it.
xdotool windowfocus --sync "$wid"
xdotool key F12
wait_until 10 not_fullscreen_state "$wid" || fail "F12 did not leave full screen"
wait_until 10 size_is "$wid" 640x480 || fail "window client area after full screen is $(client_size "$wid")"
wait_until 10 pixel_is "$wid" 50 50 255,255,255 || fail "window shows $(pixel "$work/shot.png" 50 50) at 50,50, not the title's white"

# F12 again: full screen once more.
xdotool windowfocus --sync "$wid"
xdotool key F12
wait_until 10 fullscreen_state "$wid" || fail "second F12 did not enter full screen"
wait_until 10 size_is "$wid" 1280x1024 || fail "full screen client area is $(client_size "$wid") after the second F12"

# Escape ends the demo with exit code 0.
xdotool windowfocus --sync "$wid"
xdotool key Escape
wait_until 10 demo_ended || fail "Escape did not end the demo"
wait "$demo_pid"
code=$?
demo_pid=""
[ "$code" -eq 0 ] || fail "exit code after Escape is $code: $(cat "$work/demo.log")"
echo "PASS"

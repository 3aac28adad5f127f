#!/usr/bin/env bash
# The "Sound setup" dialog in the real SDL window under a private X server, with SDL's
# dummy audio driver: it appears over the splash, Enter accepts (the choice is stored
# and the module plays with its syncs), Escape and a click on Cancel quit with code 0.
# "No sound" is stored only when it was chosen over a device.
# Usage: sound_x11_test.sh BUILD_DIR. Exit 77 (skipped) when a tool is missing.
set -u
. "$(dirname "$0")/support/processes.sh"
time_limit 300
build="${1:?build folder}"
check="$build/tools/sound-check/sound-check"
for tool in Xvfb xdotool xwininfo import; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool not installed"; exit 77; }
done
[ -x "$check" ] || { echo "SKIP: $check not built"; exit 77; }
convert=/usr/bin/convert
[ -x "$convert" ] || { echo "SKIP: $convert not installed"; exit 77; }

work="$(mktemp -d)"
xvfb_pid="" check_pid=""
cleanup() {
  stop_processes "$check_pid" "$xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY
export SDL_AUDIODRIVER=dummy

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=":$(cat "$work/display")"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Starts sound-check in the background and waits until its window shows the dialog.
start_check() {
  "$check" "$@" >"$work/out" 2>"$work/err" &
  check_pid=$!
  wid=""
  # Up to 30 s: with other X servers and builds running beside it the window has been
  # seen to take over 10 s to appear.
  for _ in $(seq 300); do
    wid="$(xdotool search --all --onlyvisible --name '^kelvaro: tarnfield$' 2>/dev/null | head -1)"
    [ -n "$wid" ] && break
    sleep 0.1
  done
  [ -n "$wid" ] || { fail "no window ($(tr '\n' ' ' <"$work/err"))"; stop_processes "$check_pid"; return 1; }
  sleep 1  # the dialog's first frame
}

# Exit code of sound-check, waiting at most 20 s.
finish_check() {
  for _ in $(seq 200); do kill -0 "$check_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$check_pid" 2>/dev/null; then
    stop_processes "$check_pid"
    fail "sound-check did not end"
    return 1
  fi
  wait "$check_pid"
}

pixel() { "$convert" "$work/shot.png" -format "%[pixel:p{$1,$2}]" info:; }

play=()
[ -f "$build/tarnfield.xm" ] && play=("$build/tarnfield.xm" 1.5)

# 1. The dialog over the splash; a choice made with mouse and keys; Enter accepts.
if start_check "${play[@]}"; then
  import -window "$wid" "$work/shot.png"
  # The dialog (440x214, centred): its title bar; the splash around it (the corner is
  # colour 253 of the test splash).
  title="$(pixel 200 140)"
  corner="$(pixel 5 5)"
  [ "$title" = "srgb(47,74,110)" ] || fail "dialog title bar is $title"
  [ "$corner" = "srgb(253,96,2)" ] || fail "splash corner is $corner (the dialog should be drawn over the splash)"
  # The mouse raises the mixing rate (its ">" arrow), the keys lower the buffer length.
  xdotool mousemove --window "$wid" 509 231 click 1
  xdotool windowfocus --sync "$wid" 2>/dev/null
  xdotool key --window "$wid" Down Left
  xdotool key --window "$wid" Return
  finish_check
  code=$?
  [ "$code" -eq 0 ] || { fail "Enter: exit code $code"; cat "$work/err"; }
  grep -q "setup done" "$work/out" || fail "Enter did not accept the dialog"
  if [ "${#play[@]}" -gt 0 ]; then
    grep -q "^sync 0xFF 0 0$" "$work/out" || fail "no position marker at 0:0 while playing"
  fi
  stored="$(tr '\n' ' ' <"$XDG_CONFIG_HOME/tarnfield/sound.conf" 2>/dev/null)"
  [ "$stored" = "device=System audio output device rate=48000 buffer=150 " ] || fail "stored settings: $stored"
fi

# 2. Escape cancels: quit with code 0, nothing played.
if start_check; then
  xdotool windowfocus --sync "$wid" 2>/dev/null
  xdotool key --window "$wid" Escape
  finish_check
  code=$?
  [ "$code" -eq 0 ] || fail "Escape: exit code $code"
  grep -q "setup done" "$work/out" && fail "Escape accepted the dialog"
fi

# 3. The mouse: a click on Cancel (at 476,312 in the window) quits with code 0.
if start_check; then
  xdotool mousemove --window "$wid" 476 312 click 1
  finish_check
  code=$?
  [ "$code" -eq 0 ] || fail "Cancel click: exit code $code"
  grep -q "setup done" "$work/out" && fail "the Cancel click accepted the dialog"
fi

# 3b. "No sound" is remembered only when it was chosen over a device. With no audio
# driver at all it is the only line: accepting it stores no device, and the next run
# with a device offers (and here accepts) that device. Chosen over the device, it stays.
rm -f "$XDG_CONFIG_HOME/tarnfield/sound.conf"
accept() {  # accept [KEYS...]: the dialog with SDL_AUDIODRIVER as set, keys, then Enter
  if start_check; then
    xdotool windowfocus --sync "$wid" 2>/dev/null
    [ $# -gt 0 ] && xdotool key --window "$wid" "$@"
    xdotool key --window "$wid" Return
    finish_check || fail "accepting the dialog: exit code $?"
  fi
}
stored() { tr '\n' ' ' <"$XDG_CONFIG_HOME/tarnfield/sound.conf" 2>/dev/null; }
SDL_AUDIODRIVER=none accept
[ "$(stored)" = "rate=44100 buffer=200 " ] || fail "No sound as the only line was stored as: $(stored)"
accept
[ "$(stored)" = "device=System audio output device rate=44100 buffer=200 " ] || fail "the device after no device: $(stored)"
accept Right
[ "$(stored)" = "device= rate=44100 buffer=200 " ] || fail "No sound chosen over the device: $(stored)"
SDL_AUDIODRIVER=none accept
accept
[ "$(stored)" = "device= rate=44100 buffer=200 " ] || fail "No sound chosen over the device was forgotten: $(stored)"

# 4. The demo itself (when its data is built): the dialog over its splash; Escape quits with 0.
if [ -x "$build/tarnfield" ] && [ -f "$build/moravel" ] && [ -f "$build/tarnfield.xm" ]; then
  check="$build/tarnfield"
  cd "$build" || exit 1  # the demo reads its data from the working folder
  if start_check; then
    import -window "$wid" "$work/shot.png"
    title="$(pixel 200 140)"
    [ "$title" = "srgb(47,74,110)" ] || fail "demo: dialog title bar is $title"
    xdotool windowfocus --sync "$wid" 2>/dev/null
    xdotool key --window "$wid" Escape
    finish_check
    code=$?
    [ "$code" -eq 0 ] || fail "demo: Escape in the sound setup: exit code $code"
  fi
  cd - >/dev/null || exit 1
fi

[ "$failures" -eq 0 ] && echo "PASS" && exit 0
cat "$work/err" "$work/out"
exit 1

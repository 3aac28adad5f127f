#!/usr/bin/env bash
# The Windows release under Wine, against the Linux build of the same sources:
# - each system's form of the platform's system interface passes system_check.cpp;
# - the zip holds the programs, the data and README.txt, and the programs import only
#   Windows' own DLLs;
# - unpacked into an empty folder in a fresh Wine prefix (nothing else installed):
#   "tarnfield.exe -help" prints the Linux build's listing;
#   tarnfield-capture.exe writes the same PNG frames and WAV as the Linux build, byte for
#   byte, for a range across a scene change at 30 fps and for the whole run at 4 fps;
#   tarnfield-bench.exe draws a few frames of every scene;
#   under a private X server with a window manager tarnfield.exe shows the sound setup
#   dialog over the splash, stores the choice in the application-data folder, goes full
#   screen on Enter and ends with exit code 0 on Escape.
# Usage: wine_test.sh WINDOWS_BUILD LINUX_BUILD (scripts/windows made WINDOWS_BUILD's zip;
# LINUX_BUILD has tarnfield and tarnfield-capture). Exits 77 (skipped) when Wine or the X
# tools are missing.
set -u
. "$(dirname "$0")/../support/processes.sh"
time_limit 1800
windows_build="$(cd "$1" && pwd)"
linux_build="$(cd "$2" && pwd)"
convert=/usr/bin/convert

for tool in wine wineboot wineserver Xvfb openbox xdotool xprop import unzip x86_64-w64-mingw32-objdump; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -x "$convert" ] || { echo "SKIP: $convert is not installed"; exit 77; }
zip_file="$windows_build/tarnfield-win64.zip"
[ -f "$zip_file" ] || { echo "FAIL: $zip_file not built (scripts/windows)"; exit 1; }
for program in tarnfield tarnfield-capture; do
  [ -x "$linux_build/$program" ] || { echo "FAIL: $linux_build/$program not built"; exit 1; }
done

work="$(mktemp -d)"
xvfb_pid="" wm_pid="" demo_pid=""
cleanup() {
  stop_processes "$demo_pid" "$wm_pid" "$xvfb_pid"
  [ -d "$work/prefix" ] && WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
. "$(dirname "$0")/../support/x11_session.sh"
seconds() { date +%s%N; }
took() { awk -v from="$1" -v to="$(seconds)" 'BEGIN { printf "%.1f", (to - from) / 1e9 }'; }

# ---- The zip ----
expected="README.txt moravel tarnfield-bench.exe tarnfield-capture.exe tarnfield.exe tarnfield.xm"
listed="$(unzip -Z1 "$zip_file" | sort | tr '\n' ' ' | sed 's/ $//')"
[ "$listed" = "$expected" ] || fail "the zip holds: $listed"
release="$work/release"
mkdir -p "$release"
unzip -q "$zip_file" -d "$release"
cmp -s "$release/moravel" "$linux_build/moravel" || fail "the zip's moravel is not the Linux build's"
cmp -s "$release/tarnfield.xm" "$linux_build/tarnfield.xm" || fail "the zip's tarnfield.xm is not the Linux build's"
system_dlls="advapi32.dll gdi32.dll imm32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll shell32.dll user32.dll version.dll winmm.dll setupapi.dll"
for program in tarnfield tarnfield-capture tarnfield-bench; do
  for dll in $(x86_64-w64-mingw32-objdump -p "$release/$program.exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z'); do
    case " $system_dlls " in
      *" $dll "*) ;;
      *) [[ "$dll" == api-ms-win-core-* ]] || fail "$program.exe needs $dll" ;;
    esac
  done
done

# ---- The system interface, each system's form ----
source="$(cd "$(dirname "$0")/../.." && pwd)"
mkdir -p "$work/check-linux" "$work/check-windows"
g++ -std=c++20 -O2 -I"$source" "$source/tests/windows/system_check.cpp" "$source/platform/system_posix.cpp" \
  -o "$work/system_check" -pthread || fail "system_check does not build for Linux"
timeout 120 "$work/system_check" "$work/check-linux" sh -c "cat > '$work/check-linux/piped.txt'" ||
  fail "the system interface on Linux"
x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -static -I"$source" "$source/tests/windows/system_check.cpp" \
  "$source/platform/system_windows.cpp" -o "$work/system_check.exe" -lshell32 -lole32 -luuid -lsynchronization -lpsapi ||
  fail "system_check does not build for Windows"

# ---- A fresh Wine prefix: nothing but Wine's own Windows ----
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEARCH=win64
# No sound drivers (no sound server here; SDL's dummy device plays), no .NET or HTML
# installers asking to download.
export WINEDLLOVERRIDES="winealsa.drv,winepulse.drv,mscoree,mshtml=d"
export SDL_AUDIODRIVER=dummy
unset DISPLAY WAYLAND_DISPLAY TARNFIELD_PLATFORM
started=$(seconds)
wineboot --init >"$work/wineboot.log" 2>&1 || fail "wineboot failed: $(tail -n 5 "$work/wineboot.log")"
wineserver -w
echo "fresh Wine prefix in $(took "$started") s"
# A program that hangs (a lost wake-up, a dialog nobody answers) fails instead of stalling.
run_wine() { (cd "$release" && timeout 300 wine "$@"); }

windows_check="$(winepath -w "$work/check-windows")"
timeout 120 wine "$work/system_check.exe" "$windows_check" cmd /c "more > $windows_check\\piped.txt" ||
  fail "the system interface under Wine"

# ---- The listing ----
run_wine ./tarnfield.exe -help >"$work/help-windows" 2>&1 || fail "tarnfield.exe -help: exit code $?"
(cd "$linux_build" && ./tarnfield -help) >"$work/help-linux" 2>&1
tr -d '\r' <"$work/help-windows" | cmp -s - "$work/help-linux" ||
  fail "tarnfield.exe -help printed: $(cat "$work/help-windows")"
grep -q 'help         - show this help' "$work/help-linux" || fail "no listing: $(cat "$work/help-linux")"

# ---- The same frames and sound as the Linux build ----
# capture NAME ARGUMENTS...: the Linux and the Windows capture into $work/NAME-linux and
# $work/NAME-windows (frames/ and sound.wav), then compared byte for byte.
capture() {
  local name="$1"; shift
  local linux_out="$work/$name-linux" windows_out="$work/$name-windows" start
  mkdir -p "$linux_out" "$windows_out"
  (cd "$linux_build" && ./tarnfield-capture --quiet "$@" --frames "$linux_out/frames" --wav "$linux_out/sound.wav") ||
    fail "$name: the Linux capture failed"
  start=$(seconds)
  run_wine ./tarnfield-capture.exe --quiet "$@" --frames "$(winepath -w "$windows_out/frames")" \
    --wav "$(winepath -w "$windows_out/sound.wav")" >"$work/$name.log" 2>&1 ||
    fail "$name: tarnfield-capture.exe failed: $(cat "$work/$name.log")"
  local frames
  frames=$(ls "$linux_out/frames" | wc -l)
  [ "$frames" -gt 0 ] || fail "$name: no frames"
  diff -r -q "$linux_out" "$windows_out" >"$work/$name.diff" ||
    fail "$name: the Windows capture differs from the Linux one: $(head -n 5 "$work/$name.diff") ($(wc -l <"$work/$name.diff") files)"
  echo "$name: $frames frames and the sound byte-identical to the Linux build ($(took "$start") s under Wine)"
  rm -rf "$linux_out" "$windows_out"
}
capture "pylons to globe" --fps 30 --from 0x538 --to 0x610
capture "whole run" --fps 4

# ---- The benchmark runs ----
run_wine ./tarnfield-bench.exe --frames 20 >"$work/bench" 2>&1 || fail "tarnfield-bench.exe failed: $(cat "$work/bench")"
grep -q '^worst p99 frame ms' "$work/bench" || fail "tarnfield-bench.exe printed: $(cat "$work/bench")"

# ---- The demo in a window and full screen ----
# Wine's processes so far ran without a display; the next ones start afresh with one.
wineserver -k 2>/dev/null
wineserver -w
x11_start "$work" || exit 1

pixel() { "$convert" "$1" -format "%[fx:round(255*p{$2,$3}.r)],%[fx:round(255*p{$2,$3}.g)],%[fx:round(255*p{$2,$3}.b)]" info:; }
colours() { "$convert" "$1" -format %k info:; }

(cd "$release" && exec wine ./tarnfield.exe) >"$work/demo.log" 2>&1 &
demo_pid=$!
wait_until 30 find_window || fail "no window appeared: $(cat "$work/demo.log")"
wid="$(find_window)"
# The dialog (440x214, centred) over the splash: its title bar colour, and the splash's
# colours below it (one black alone where the backdrop was not read back).
dialog_shown() {
  import -window "$wid" "$work/window.png" 2>/dev/null &&
    [ "$(pixel "$work/window.png" 200 140)" = "47,74,110" ] &&
    "$convert" "$work/window.png" -crop 640x130+0+350 +repage "$work/splash.png" && [ "$(colours "$work/splash.png")" -gt 10 ]
}
wait_until 20 dialog_shown ||
  fail "no sound setup dialog over the splash: title bar $(pixel "$work/window.png" 200 140), $(colours "$work/splash.png") colours below it"
xdotool windowfocus --sync "$wid"
xdotool key Return
wait_until 60 fullscreen_state "$wid" || fail "Enter did not start the show in full screen: $(cat "$work/demo.log")"
settings="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/tarnfield/sound.conf"
wait_until 5 test -f "$settings" || fail "the sound settings were not stored in the application-data folder ($settings)"
tr -d '\r' <"$settings" | grep -q '^device=System audio output device$' || fail "stored settings: $(cat "$settings")"
sleep 2
xdotool windowfocus --sync "$wid"
xdotool key Escape
wait_until 15 demo_ended || fail "Escape did not end the demo"
wait "$demo_pid"
code=$?
demo_pid=""
[ "$code" -eq 0 ] || fail "exit code after Escape is $code: $(cat "$work/demo.log")"
echo "PASS"

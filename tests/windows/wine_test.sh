#!/usr/bin/env bash
# The Windows release under Wine, against the Linux build of the same sources:
# - each system's form of the platform's system interface passes system_check.cpp;
# - the zip, named with the version the Linux build's tools print, holds the programs, the
#   data, README.txt (with the version), the licence and the libraries' notices; every
#   program imports only Windows' own DLLs and carries the icon (all its sizes), the
#   version information and the manifest (per-monitor DPI awareness, the supported
#   systems, the UTF-8 code page);
# - unpacked into an empty folder named in three scripts in a fresh Wine prefix (nothing
#   else installed):
#   "tarnfield.exe -help" prints the Linux build's listing;
#   tarnfield-capture.exe writes the same PNG frames and WAV as the Linux build, byte for
#   byte, into folders and files named in three scripts, for a range across a scene
#   change at 30 fps and for the whole run at 4 fps; again with the manifest's code page
#   taken out (the wide calls alone, as on Windows before 10 1903), and from another
#   folder with --data naming the release's;
#   without ffmpeg, a video is refused with where to get ffmpeg.exe and where to put it;
#   tarnfield-bench.exe draws a few frames of every scene;
#   mkdata.exe (built beside the release, not in it) writes the same data library and
#   module as the Linux build's mkdata, byte for byte;
#   under a private X server with a window manager: started without a console,
#   "tarnfield.exe -help" shows the listing in a box; without its data the demo says in
#   a box where the files belong and which folders it searched, in Windows' form, and a
#   missing module is said before the sound setup; tarnfield.exe shows the sound setup
#   dialog over the splash, stores the choice in the application-data folder, goes full
#   screen on Enter, saves a screenshot in the Pictures folder on F9 and ends with exit
#   code 0 on Escape.
# Usage: wine_test.sh WINDOWS_BUILD LINUX_BUILD (scripts/windows made WINDOWS_BUILD's zip;
# LINUX_BUILD has tarnfield and tarnfield-capture). Exits 77 (skipped) when Wine or the X
# tools are missing.
set -u
. "$(dirname "$0")/../support/processes.sh"
time_limit 1800
windows_build="$(cd "$1" && pwd)"
linux_build="$(cd "$2" && pwd)"
convert=/usr/bin/convert

for tool in wine wineboot wineserver Xvfb openbox xdotool xprop xwininfo import unzip perl x86_64-w64-mingw32-objdump \
    x86_64-w64-mingw32-windres; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -x "$convert" ] || { echo "SKIP: $convert is not installed"; exit 77; }
for program in tarnfield tarnfield-capture; do
  [ -x "$linux_build/$program" ] || { echo "FAIL: $linux_build/$program not built"; exit 1; }
done
version="$("$linux_build/tarnfield-capture" --version | sed -n 's/^tarnfield-capture (tarnfield) //p')"
[ -n "$version" ] || { echo "FAIL: tarnfield-capture --version printed no version"; exit 1; }
zip_file="$windows_build/tarnfield-$version-win64.zip"
[ -f "$zip_file" ] || { echo "FAIL: $zip_file not built (scripts/windows)"; exit 1; }

# Wine's server for the test's prefix outlives the programs it ran.
before_work_removed() { [ -d "$work/prefix" ] && WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null; }
own_work_folder
fail() { echo "FAIL: $*"; exit 1; }
. "$(dirname "$0")/../support/x11_session.sh"
seconds() { date +%s%N; }
took() { awk -v from="$1" -v to="$(seconds)" 'BEGIN { printf "%.1f", (to - from) / 1e9 }'; }

# ---- The zip ----
expected="LICENSE.txt NOTICES.txt README.txt moravel tarnfield-bench.exe tarnfield-capture.exe tarnfield.exe tarnfield.xm"
listed="$(unzip -Z1 "$zip_file" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')"
[ "$listed" = "$expected" ] || fail "the zip holds: $listed"
# The whole test runs the release from a folder whose name no ANSI code page spells.
release="$work/Mes Démos/Ωmega 日本"
mkdir -p "$release"
unzip -q "$zip_file" -d "$release"
grep -q "version $version" "$release/README.txt" || fail "README.txt does not name version $version"
grep -q "MIT License" "$release/LICENSE.txt" || fail "LICENSE.txt is not the MIT licence"
for library in SDL2 libopenmpt zlib libpng MinGW-w64 DejaVu; do
  grep -q "^==== $library" "$release/NOTICES.txt" || fail "NOTICES.txt has no notice of $library"
done
grep -q "Upstream-Name: libopenmpt" "$release/NOTICES.txt" || fail "the notice of libopenmpt is not its Debian copyright file"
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
  # The resources, as the cross toolchain lists them, and the manifest's declarations.
  x86_64-w64-mingw32-windres -i "$release/$program.exe" -O rc >"$work/$program.rc" 2>&1 ||
    fail "windres cannot list the resources of $program.exe: $(head -n 3 "$work/$program.rc")"
  for resource in "Type: icon" "Type: group icon" "Type: version" "RT_MANIFEST" "VALUE \"FileVersion\", \"$version\"" \
      "VALUE \"ProductVersion\", \"$version\"" "VALUE \"OriginalFilename\", \"$program.exe\""; do
    grep -qF "$resource" "$work/$program.rc" || fail "$program.exe has no $resource"
  done
  [ "$(grep -c '^/\* Type: icon' "$work/$program.rc")" -eq 1 ] && [ "$(grep -c 'RT_ICON' "$work/$program.rc")" -eq 7 ] ||
    fail "$program.exe does not hold the icon's seven sizes ($(grep -c 'RT_ICON' "$work/$program.rc") found)"
  for declared in "PerMonitorV2" "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true/pm" \
      ">UTF-8</activeCodePage>" "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}" "{1f676c76-80e1-4239-95bb-83d0f6d0da78}" \
      "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}" "level=\"asInvoker\""; do
    LC_ALL=C grep -qaF "$declared" "$release/$program.exe" || fail "the manifest of $program.exe does not declare $declared"
  done
done

# ---- The system interface, each system's form ----
source="$(cd "$(dirname "$0")/../.." && pwd)"
# Both built into, and run on, folders named in three scripts. The Windows form is built
# without the programs' manifest, so its narrow calls use the ANSI code page (as on
# Windows before 10 1903), which spells none of the Greek or Japanese names.
check_linux="$work/check Linux déjà Ω 日本" check_windows="$work/check Windows déjà Ω 日本"
mkdir -p "$check_linux" "$check_windows"
g++ -std=c++20 -O2 -I"$source" "$source/tests/windows/system_check.cpp" "$source/platform/system_posix.cpp" \
  -o "$check_linux/system_check" -pthread || fail "system_check does not build for Linux"
timeout 120 "$check_linux/system_check" "$check_linux" "$work/piped-linux.txt" sh -c "cat > '$work/piped-linux.txt'" ||
  fail "the system interface on Linux"
x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -static -I"$source" "$source/tests/windows/system_check.cpp" \
  "$source/platform/system_windows.cpp" -o "$check_windows/system_check.exe" -lshell32 -lole32 -luuid -lsynchronization -lpsapi ||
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

# (Wine's cmd cannot redirect into a quoted name: the piped file's name is plain.)
windows_piped="$(winepath -w "$work")\\piped-windows.txt"
timeout 120 wine "$check_windows/system_check.exe" "$(winepath -w "$check_windows")" "$windows_piped" cmd /c "more > $windows_piped" ||
  fail "the system interface under Wine"

# ---- The listing ----
run_wine ./tarnfield.exe -help >"$work/help-windows" 2>&1 || fail "tarnfield.exe -help: exit code $?"
(cd "$linux_build" && ./tarnfield -help) >"$work/help-linux" 2>&1
tr -d '\r' <"$work/help-windows" | cmp -s - "$work/help-linux" ||
  fail "tarnfield.exe -help printed: $(cat "$work/help-windows")"
grep -q 'help         - show this help' "$work/help-linux" || fail "no listing: $(cat "$work/help-linux")"

# ---- The same frames and sound as the Linux build ----
# capture NAME PROGRAM ARGUMENTS...: the Linux build's capture into $work/NAME-linux, and
# PROGRAM, run from the release folder, into "sortie NAME/déjà Ω 日本" there (given
# relative to it), each frames/ and Ωmega.wav; then compared byte for byte.
wav_name="Ωmega.wav"
capture() {
  local name="$1" program="$2"; shift 2
  local linux_out="$work/$name-linux" windows_out="$release/sortie $name/déjà Ω 日本" start
  mkdir -p "$linux_out"
  (cd "$linux_build" && ./tarnfield-capture --quiet "$@" --frames "$linux_out/frames" --wav "$linux_out/$wav_name") ||
    fail "$name: the Linux capture failed"
  start=$(seconds)
  run_wine "$program" --quiet "$@" --frames "sortie $name/déjà Ω 日本/frames" \
    --wav "sortie $name/déjà Ω 日本/$wav_name" >"$work/$name.log" 2>&1 ||
    fail "$name: $program failed: $(cat "$work/$name.log")"
  [ -d "$windows_out" ] || fail "$name: $program wrote elsewhere: $(cd "$release" && ls)"
  local frames
  frames=$(ls "$linux_out/frames" | wc -l)
  [ "$frames" -gt 0 ] || fail "$name: no frames"
  diff -r -q "$linux_out" "$windows_out" >"$work/$name.diff" ||
    fail "$name: the Windows capture differs from the Linux one: $(head -n 5 "$work/$name.diff") ($(wc -l <"$work/$name.diff") files)"
  echo "$name: $frames frames and the sound byte-identical to the Linux build ($(took "$start") s under Wine)"
  rm -rf "$linux_out" "$release/sortie $name"
}
capture "pylons to globe" ./tarnfield-capture.exe --fps 30 --from 0x538 --to 0x610
capture "whole run" ./tarnfield-capture.exe --fps 4
# The same program with its manifest's code page taken out (the element renamed, its
# length kept), so the narrow calls use the ANSI code page, 1252 here: only the wide
# calls reach these names.
LC_ALL=C perl -pe 's/activeCodePage/inactiveCodePg/g' "$release/tarnfield-capture.exe" >"$release/ansi-capture.exe"
capture "ANSI code page" ./ansi-capture.exe --fps 30 --from 0x538 --to 0x600
rm -f "$release/ansi-capture.exe"
# From another folder, with --data naming the release's folder: the output lands in the
# folder the tool was started from.
mkdir -p "$work/elsewhere"
(cd "$work/elsewhere" && timeout 300 wine "$release/tarnfield-capture.exe" --quiet --fps 30 --from 0x538 --to 0x53C \
   --data "$(winepath -w "$release")" --frames frames --wav "$wav_name") >"$work/data.log" 2>&1 ||
  fail "tarnfield-capture.exe --data $(winepath -w "$release"): $(cat "$work/data.log")"
(cd "$linux_build" && ./tarnfield-capture --quiet --fps 30 --from 0x538 --to 0x53C --frames "$work/data-linux/frames" \
   --wav "$work/data-linux/$wav_name")
diff -r -q "$work/elsewhere" "$work/data-linux" >/dev/null || fail "--data: the capture differs: $(ls "$work/elsewhere")"

# Without ffmpeg a video is refused before anything is made, saying where a Windows user
# gets ffmpeg.exe and where to put it.
run_wine ./tarnfield-capture.exe --quiet --to 0x104 --video clip.mp4 >"$work/ffmpeg.log" 2>&1
code=$?
[ "$code" -eq 2 ] && grep -qF "ffmpeg.exe from its bin folder beside tarnfield-capture.exe" "$work/ffmpeg.log" &&
  grep -qF "https://ffmpeg.org/download.html" "$work/ffmpeg.log" && [ ! -e "$release/clip.mp4" ] ||
  fail "a video without ffmpeg (exit code $code): $(cat "$work/ffmpeg.log")"

# ---- The benchmark runs ----
run_wine ./tarnfield-bench.exe --frames 20 >"$work/bench" 2>&1 || fail "tarnfield-bench.exe failed: $(cat "$work/bench")"
grep -q '^worst p99 frame ms' "$work/bench" || fail "tarnfield-bench.exe printed: $(cat "$work/bench")"

# ---- The data from mkdata.exe ----
# The same bytes as the Linux build's: mkdata's sums never reach the C library's maths
# (which differs between the systems' libraries), and FreeType, zlib and libpng are the
# same versions. The fonts are this machine's, through Wine's Z: drive.
[ -x "$windows_build/mkdata.exe" ] || fail "$windows_build/mkdata.exe not built (scripts/windows)"
mkdir -p "$work/données Ω 日本"
run_wine "$windows_build/mkdata.exe" --out "$(winepath -w "$work/données Ω 日本")" \
  --fonts "$(winepath -w /usr/share/fonts/opentype/league-spartan)" --fonts "$(winepath -w /usr/share/fonts/truetype/dejavu)" \
  >"$work/mkdata.log" 2>&1 ||
  fail "mkdata.exe failed: $(cat "$work/mkdata.log")"
for file in moravel tarnfield.xm; do
  cmp "$work/données Ω 日本/$file" "$linux_build/$file" >"$work/mkdata.cmp" 2>&1 ||
    fail "mkdata.exe wrote another $file than the Linux build's mkdata: $(cat "$work/mkdata.cmp")"
done
echo "mkdata.exe: the data library and the module byte-identical to the Linux build's"

# ---- The demo in a window and full screen ----
# Wine's processes so far ran without a display; the next ones start afresh with one.
wineserver -k 2>/dev/null
wineserver -w
x11_start "$work" || exit 1

pixel() { "$convert" "$1" -format "%[fx:round(255*p{$2,$3}.r)],%[fx:round(255*p{$2,$3}.g)],%[fx:round(255*p{$2,$3}.b)]" info:; }
colours() { "$convert" "$1" -format %k info:; }

# Wine links the user's Pictures folder to the home folder of the one running it: a
# folder of the prefix's own instead, so the screenshot stays in the prefix.
pictures="$WINEPREFIX/drive_c/users/$(id -un)/Pictures"
if [ -L "$pictures" ]; then rm "$pictures" && mkdir "$pictures"; fi
(cd "$release" && exec wine ./tarnfield.exe) >"$work/demo.log" 2>&1 &
demo_pid=$!
wait_until 30 find_window || fail "no window appeared: $(cat "$work/demo.log")"
wid="$(find_window)"
# The dialog (440x214, centred) over the splash: its title bar colour, and the splash's
# colours below it (one black alone where the backdrop was not read back).
dialog_shown() {
  timeout 10 import -window "$wid" "$work/window.png" 2>/dev/null &&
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
# F9: the frame as an indexed 640x480 PNG in the user's Pictures folder, under tarnfield,
# with the path said on standard error.
xdotool windowfocus --sync "$wid"
xdotool key F9
saved_as() { tr -d '\r' <"$work/demo.log" | sed -n 's/^Screenshot saved: //p' | head -n 1 | grep .; }
wait_until 10 saved_as || fail "F9 saved no screenshot: $(cat "$work/demo.log")"
case "$(saved_as)" in
  'C:\users\'"$(id -un)"'\Pictures\tarnfield\tarnfield-'*.png) ;;
  *) fail "the screenshot is not in the user's Pictures folder: $(saved_as)" ;;
esac
shot="$(winepath -u "$(saved_as)" 2>/dev/null)"
# Its header: 640 wide, 480 high, 8 bits, colour type 3 (indexed); then the palette.
header="$(od -An -tu1 -j16 -N10 "$shot" | tr -s ' ')"
[ "$header" = " 0 0 2 128 0 0 1 224 8 3" ] || fail "the screenshot $shot is not an indexed 640x480 PNG: header$header"
xdotool windowfocus --sync "$wid"
xdotool key Escape
wait_until 15 demo_ended || fail "Escape did not end the demo"
wait "$demo_pid"
code=$?
demo_pid=""
[ "$code" -eq 0 ] || fail "exit code after Escape is $code: $(cat "$work/demo.log")"

# ---- Message boxes ----
# box_named TITLE: the window of a message box of tarnfield.exe (it has no class or pid
# property that xdotool could search for; xwininfo lists it by its title).
box_named() { xwininfo -root -tree | sed -n "s/^ *\(0x[0-9a-f]*\) \"$1\": (\"tarnfield.exe\".*/\1/p" | head -n 1 | grep . ; }
# boxed_run TITLE FOLDER LOG WHAT COMMAND...: runs the command in FOLDER under a fresh Wine
# server, waits for its box titled TITLE, answers it with Return (again until the program
# ends: a key sent as the box appears can be lost) and sets code to the exit code.
# xdotool's Return to a box that closes on the key press leaves the key held in the X
# server (its release goes to a window that is gone), and the next box Wine shows then
# reads the held key at once and closes before anyone sees it: the key is released after
# every answer.
boxed_run() {
  local title="$1" folder="$2" log="$3" what="$4" box
  shift 4
  xdotool keyup Return 2>/dev/null
  wineserver -k 2>/dev/null
  wineserver -w
  (cd "$folder" && exec timeout 60 "$@") >"$log" 2>&1 &
  demo_pid=$!
  wait_until 60 sh -c "! kill -0 $demo_pid 2>/dev/null || xwininfo -root -tree | grep -qF '\"$title\": (\"tarnfield.exe\"'"
  box="$(box_named "$title")" || fail "$what: no box titled $title appeared: $(cat "$log")"
  timeout 10 import -window "$box" "$work/box.png" 2>/dev/null || true  # a picture for the log; it can hang on a box under load
  for _ in 1 2 3 4 5; do
    xdotool key --window "$box" Return 2>/dev/null
    wait_until 3 demo_ended && break
  done
  xdotool keyup Return 2>/dev/null
  demo_ended || fail "$what: the box did not close on Return"
  wait "$demo_pid"
  code=$?
  demo_pid=""
}

# Started without a console ("start" hands it no standard handles, as the desktop does),
# -help shows the listing in a box and prints nothing.
boxed_run tarnfield "$release" "$work/help-box.log" "tarnfield.exe -help without a console" wine start /wait tarnfield.exe -help
[ "$code" -eq 0 ] || fail "tarnfield.exe -help without a console ended with $code"
[ ! -s "$work/help-box.log" ] || fail "tarnfield.exe -help without a console printed: $(cat "$work/help-box.log")"

# Without its data: the box (and standard error, which says the same) names where the files
# belong and the folders searched in Windows' form; with the library but not the module,
# the box comes before the sound setup (which would wait for a key).
# (No Japanese in this name: a fresh Wine prefix first looks for a font with those
# glyphs when the box shows them, which took longer than the test waits.)
bare="$work/sans données Ω"
mkdir -p "$bare"
cp "$release/tarnfield.exe" "$bare/"
bare_windows="$(winepath -w "$bare")"
boxed_run Error "$bare" "$work/bare.log" "the demo without its data" wine ./tarnfield.exe
[ "$code" -eq 255 ] || fail "the demo without its data ended with $code"
for said in "Library file moravel not found" \
    "The data files moravel and tarnfield.xm belong beside the program, in $bare_windows." \
    "Looked in: $bare_windows (the current folder)"; do
  grep -qF "$said" "$work/bare.log" || fail "the demo without its data did not say '$said': $(cat "$work/bare.log")"
done
cp "$release/moravel" "$bare/"
boxed_run Error "$bare" "$work/bare.log" "the demo without its module" wine ./tarnfield.exe
grep -qF "Music file tarnfield.xm not found" "$work/bare.log" || fail "the demo without its module said: $(cat "$work/bare.log")"
echo "message boxes: the listing without a console, the missing data in Windows' form"

echo "PASS"
